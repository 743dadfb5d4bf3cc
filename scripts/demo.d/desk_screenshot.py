"""Opens the workbench's address in headless Chromium, reads both card slots and the video
memory the way a user clicks them, saves a picture of the page, and ends the workbench.
   desk_screenshot.py ADDRESS OUT.png"""
import sys
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

address, out = sys.argv[1], sys.argv[2]
options = webdriver.ChromeOptions()
for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,1500"):
    options.add_argument(argument)
options.binary_location = "/usr/bin/chromium"
driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
try:
    driver.get(address)
    wait = WebDriverWait(driver, 60)
    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#slot-0 .card-read"))
    for css in ("#slot-0 .card-read", "#slot-1 .card-read", "#vram-read"):
        driver.find_element(By.CSS_SELECTOR, css).click()
    # Done when no job waits or runs and both slots show their saves.
    wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "tr.save")) > 0 and all(
        e.text in ("done", "failed", "cancelled")
        for e in d.find_elements(By.CSS_SELECTOR, ".job-state")))
    driver.save_screenshot(out)
finally:
    driver.quit()
    base, token = address.split("/?token=")
    request = urllib.request.Request(base + "/api/quit", method="POST",
                                     headers={"X-Ostdesk-Token": token})
    urllib.request.urlopen(request, timeout=10).read()
