"""Fixtures: a virtual console with known cards, ostdesk running attached to it, and headless
Chromium showing its page."""

import http.client
import json
import os
import re
import select
import signal
import socket
import subprocess
import time
from pathlib import Path

import pytest

import cardfiles

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


def pytest_addoption(parser):
    parser.addoption("--build-dir", default=os.environ.get("OST_BUILD_DIR", "build"),
                     help="the build folder whose bin/ holds ostdesk, vconsole and ostcard")


@pytest.fixture(scope="session")
def bin_dir(request):
    path = Path(request.config.getoption("--build-dir")).resolve() / "bin"
    for program in ("ostdesk", "vconsole", "ostcard"):
        if not (path / program).exists():
            pytest.fail(f"{path / program} is not built")
    return path


class Console:
    """A virtual console's state folder, with the commands a test uses on it."""

    def __init__(self, bin_dir, folder):
        self.bin = bin_dir
        self.folder = folder

    def vconsole(self, *args):
        return subprocess.run([str(self.bin / "vconsole"), *map(str, args)], check=True,
                              capture_output=True)

    def set(self, **settings):
        self.vconsole("set", self.folder, *(f"{k.replace('__', '.')}={v}" for k, v in settings.items()))

    def card_path(self, slot):
        return self.folder / f"card{slot}.mcr"

    def ram(self, address, size):
        out = self.folder.parent / "ram-dump.bin"
        self.vconsole("ram", self.folder, f"{address:X}", f"{size:X}", out)
        return out.read_bytes()


@pytest.fixture
def console(bin_dir, tmp_path):
    """A fresh virtual console without latency; SLOT1 and SLOT2 hold the cards of cardfiles."""
    vc = Console(bin_dir, tmp_path / "vc")
    vc.vconsole("init", vc.folder, "latency=0")
    vc.slot1 = cardfiles.slot1_saves()
    vc.slot2 = cardfiles.slot2_saves()
    vc.card1 = cardfiles.make_card(bin_dir / "ostcard", tmp_path / "vc" / "card0.mcr", vc.slot1)
    vc.card2 = cardfiles.make_card(bin_dir / "ostcard", tmp_path / "vc" / "card1.mcr", vc.slot2)
    for leftover in (tmp_path / "vc").glob("card*-save*.bin"):
        leftover.unlink()
    return vc


class Desk:
    """A running ostdesk and plain HTTP requests to it."""

    def __init__(self, process, url, folder):
        self.process = process
        self.url = url
        self.folder = folder
        match = re.match(r"http://127\.0\.0\.1:(\d+)/\?token=(\w+)$", url)
        assert match, url
        self.port = int(match.group(1))
        self.token = match.group(2)

    def request(self, method, path, body=None, headers=None, token=True, host=None):
        """One request; returns (status, headers, body bytes)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        sent = {"Host": f"127.0.0.1:{self.port}" if host is None else host}
        if token:
            sent["X-Ostdesk-Token"] = self.token
        sent.update(headers or {})
        connection.request(method, path, body=body, headers=sent)
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response.status, dict(response.getheaders()), data

    def raw_request(self, head, body):
        """Sends a request head and as much of the body as the server takes; returns the status
        line of the answer (a server may answer and close before the body has all gone)."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as connection:
            connection.sendall(head)
            try:
                connection.sendall(body)
            except (BrokenPipeError, ConnectionResetError):
                pass
            answer = b""
            try:
                while b"\r\n" not in answer:
                    chunk = connection.recv(4096)
                    if not chunk:
                        break
                    answer += chunk
            except ConnectionResetError:
                pass
        return answer.split(b"\r\n")[0].decode("latin-1")

    def api(self, method, path, body=None):
        status, _, data = self.request(method, path, body)
        assert status in (200, 202), (method, path, status, data)
        return json.loads(data) if data else None

    def run_job(self, kind, query="", body=None, timeout=60):
        """Runs a job through the interface and returns it ended, with its data for a read."""
        job_id = self.api("POST", f"/api/jobs/{kind}{query}", body)["id"]
        deadline = time.monotonic() + timeout
        while True:
            job = self.api("GET", f"/api/jobs/{job_id}")
            if job["state"] == "done":
                break
            assert time.monotonic() < deadline, f"job {job} did not end"
            time.sleep(0.05)
        if job["result"] == 0:
            status, _, data = self.request("GET", f"/api/jobs/{job_id}/data")
            job["data"] = data if status == 200 else None
        return job


def start_desk(bin_dir, console, folder, env_home):
    env = dict(os.environ)
    # The page's settings are saved under the configuration folder: one of the test's own.
    env["HOME"] = str(env_home)
    env["XDG_CONFIG_HOME"] = str(env_home / "config")
    # A console that stops answering ends a job after this many seconds, not the default.
    env["OST_LINK_TIMEOUT"] = "3"
    process = subprocess.Popen(
        [str(bin_dir / "vconsole"), "run", str(console.folder), "--", "ostdesk", "--no-browser",
         "--listen", "0", "--folder", str(folder)],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
        start_new_session=True)
    deadline = time.monotonic() + 20
    line = b""
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or process.poll() is not None:
            process.kill()
            raise AssertionError(f"ostdesk printed no address: {line!r} {process.stderr.read()!r}")
        ready, _, _ = select.select([process.stdout], [], [], left)
        if ready:
            chunk = os.read(process.stdout.fileno(), 1)
            if not chunk:
                continue
            line += chunk
    match = re.match(rb"ostdesk: open (\S+)\n$", line)
    assert match, line
    return Desk(process, match.group(1).decode(), folder)


def stop_desk(desk):
    if desk.process.poll() is None:
        desk.process.send_signal(signal.SIGINT)
        try:
            desk.process.wait(10)
        except subprocess.TimeoutExpired:
            desk.process.kill()
            desk.process.wait()
    desk.process.stdout.close()
    desk.process.stderr.close()


@pytest.fixture
def desk_factory(bin_dir, console, tmp_path):
    """Starts ostdesk on the console (after the test has set the console up)."""
    started = []
    folder = tmp_path / "desk"
    folder.mkdir()
    home = tmp_path / "home"
    home.mkdir()

    def start():
        desk = start_desk(bin_dir, console, folder, home)
        started.append(desk)
        return desk

    yield start
    for desk in started:
        stop_desk(desk)


@pytest.fixture
def desk(desk_factory):
    return desk_factory()


@pytest.fixture
def downloads(tmp_path):
    folder = tmp_path / "downloads"
    folder.mkdir()
    return folder


@pytest.fixture
def browser(downloads):
    webdriver = pytest.importorskip("selenium.webdriver")
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1400,1000", "--lang=en-US"):
        options.add_argument(argument)
    options.add_experimental_option("prefs", {
        "download.default_directory": str(downloads),
        "download.prompt_for_download": False,
        "download.directory_upgrade": True,
        "safebrowsing.enabled": False,
    })
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    # Headless Chromium keeps downloads only where it is told to, through the DevTools call.
    driver.execute_cdp_cmd("Page.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": str(downloads)})
    driver.set_script_timeout(30)
    yield driver
    driver.quit()


@pytest.fixture
def page(browser, desk, downloads):
    """The workbench page open in Chromium, ready for clicks."""
    from pages import Workbench

    workbench = Workbench(browser, desk, downloads)
    workbench.open()
    return workbench
