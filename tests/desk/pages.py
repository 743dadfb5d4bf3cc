"""The workbench page as a user drives it: clicks, typed text, dialogs, downloads."""

import time

from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

TIMEOUT = 30


class Workbench:
    def __init__(self, driver, desk, downloads):
        self.driver = driver
        self.desk = desk
        self.downloads = downloads

    def open(self):
        self.driver.get(self.desk.url)
        self.wait_for(lambda d: d.execute_script("return document.body.dataset.ready === '1'"))

    def wait_for(self, condition, timeout=TIMEOUT, message=""):
        return WebDriverWait(self.driver, timeout, poll_frequency=0.05).until(condition, message)

    def find(self, css):
        return self.driver.find_element(By.CSS_SELECTOR, css)

    def find_all(self, css):
        return self.driver.find_elements(By.CSS_SELECTOR, css)

    def click(self, css):
        element = self.wait_for(EC.element_to_be_clickable((By.CSS_SELECTOR, css)),
                                message=f"{css} never became clickable")
        element.click()

    def text(self, css):
        return self.find(css).text

    def wait_text(self, css, predicate, timeout=TIMEOUT):
        """Waits until the element's text satisfies predicate (or equals it, given a string)."""
        check = predicate if callable(predicate) else (lambda text: text == predicate)

        def ready(driver):
            elements = driver.find_elements(By.CSS_SELECTOR, css)
            return elements and check(elements[0].text) and elements[0].text
        try:
            return self.wait_for(ready, timeout)
        except Exception:
            shown = [e.text for e in self.find_all(css)]
            raise AssertionError(f"{css}: text {shown} never matched")

    def answer_confirm(self, accept=True):
        """Answers the confirmation the page asks; returns its question."""
        alert = self.wait_for(EC.alert_is_present(), message="no confirmation was asked")
        text = alert.text
        if accept:
            alert.accept()
        else:
            alert.dismiss()
        return text

    def choose_file(self, css, path):
        """Gives a file input a file, as the file dialog does."""
        self.find(css).send_keys(str(path))

    def job_rows(self):
        """The jobs panel as the user sees it: (id, name, state, line) newest first."""
        return [(int(row.get_attribute("data-id")), row.find_element(By.CSS_SELECTOR, ".job-name").text,
                 row.find_element(By.CSS_SELECTOR, ".job-state").text,
                 row.find_element(By.CSS_SELECTOR, ".job-line").text)
                for row in self.find_all("#job-list li.job")]

    def wait_job(self, predicate, timeout=TIMEOUT):
        """Waits for a row of the jobs panel that satisfies predicate(row); returns the row."""
        def found(driver):
            for row in self.job_rows():
                if predicate(row):
                    return row
            return False
        try:
            return self.wait_for(found, timeout)
        except Exception:
            raise AssertionError(f"no such job row; the panel shows {self.job_rows()}")

    def download(self, pattern, timeout=TIMEOUT):
        """Waits for a finished download whose name matches the glob pattern; returns its path."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            done = [p for p in self.downloads.glob(pattern) if not p.name.endswith(".crdownload")]
            if done and not list(self.downloads.glob("*.crdownload")):
                return done[0]
            time.sleep(0.05)
        raise AssertionError(f"no download {pattern}; the folder holds "
                             f"{[p.name for p in self.downloads.iterdir()]}")

    def canvas_pixels(self, css, points):
        """The RGBA values of a canvas at the given (x, y) points, in canvas pixels."""
        return [tuple(p) for p in self.driver.execute_script(
            """const c = document.querySelector(arguments[0]).getContext('2d');
               return arguments[1].map(([x, y]) => Array.from(c.getImageData(x, y, 1, 1).data));""",
            css, [list(p) for p in points])]
