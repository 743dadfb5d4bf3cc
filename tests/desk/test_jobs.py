"""The jobs panel: transfers queue one behind the other, can be cancelled, and a failure shows
the server's English line plainly."""

import pytest

from pages import Workbench


def test_a_long_transfer_and_a_queued_one_are_cancelled(browser, console, desk_factory, downloads):
    # A console that reacts slowly keeps a 2 MiB read busy for long enough to cancel it.
    console.set(latency=1000)
    desk = desk_factory()
    page = Workbench(browser, desk, downloads)
    page.open()
    page.find("#mem-address").clear()
    page.find("#mem-address").send_keys("80000000")
    page.find("#mem-length").clear()
    page.find("#mem-length").send_keys("200000")
    page.click("#mem-save")
    long_read = page.wait_job(lambda row: row[2] == "running")
    assert "2097152 bytes" in long_read[1]

    # One transfer at a time: a card read asked for now waits its turn.
    page.click("#slot-0 .card-read")
    queued = page.wait_job(lambda row: row[0] != long_read[0])
    assert queued[2] == "queued"
    page.click(f"#job-list li[data-id='{queued[0]}'] .job-cancel")
    page.wait_job(lambda row: row[0] == queued[0] and row[2] == "cancelled")

    progress = page.find(f"#job-list li[data-id='{long_read[0]}'] progress")
    page.wait_for(lambda d: float(progress.get_attribute("value") or 0) > 0,
                  message="the running read showed no progress")
    assert progress.get_attribute("max") == "2097152"
    page.click(f"#job-list li[data-id='{long_read[0]}'] .job-cancel")
    page.wait_job(lambda row: row[0] == long_read[0] and row[2] == "cancelled")
    page.wait_text("#memory-status", "cancelled")
    page.wait_text("#slot-0 .status", "cancelled")
    # Cancelled rows offer no Cancel any more, and nothing was downloaded.
    assert not [b for b in page.find_all("#job-list .job-cancel") if b.is_displayed()]
    assert list(downloads.iterdir()) == []
    for job_id in (long_read[0], queued[0]):
        assert desk.api("GET", f"/api/jobs/{job_id}")["result"] == 1


@pytest.mark.parametrize("fault, button, status, result", [
    # A refused mode: the firmware's status byte is not 0 (a control failure).
    ({"fault__mode_status": "1"}, "#slot-0 .card-read", "#slot-0 .status", 4),
    # A garbled card image: the checksum differs.
    ({"fault__card_image_checksum": "1"}, "#slot-1 .card-read", "#slot-1 .status", 3),
    # A console that answers the greeting wrongly: the communication failed.
    ({"fault__greeting1": "0"}, "#probe", "#connection-status", 2),
])
def test_a_failure_shows_the_english_line_of_the_job(browser, console, desk_factory, downloads,
                                                      fault, button, status, result):
    console.set(**fault)
    desk = desk_factory()
    page = Workbench(browser, desk, downloads)
    page.open()
    page.click(button)
    row = page.wait_job(lambda row: row[2] == "failed")
    job = desk.api("GET", f"/api/jobs/{row[0]}")
    assert job["result"] == result
    assert job["line"] and row[3] == job["line"]
    shown = page.wait_text(status, lambda text: job["line"] in text)
    if button == "#probe":
        assert shown == f"The console does not answer: {job['line']}"
    # Nothing of the card is shown as if it had been read.
    assert not page.find_all("table.saves")


def test_check_the_console_says_it_answers(page):
    page.click("#probe")
    page.wait_text("#connection-status", "The console answers.")
    assert page.job_rows()[0][1:3] == ("Check the console", "done")
