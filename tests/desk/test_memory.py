"""Console memory and the cheat list on the page: a page of memory shown, a byte changed and
written back, a range saved; the cheat list written from a file and read back."""

import pytest
from selenium.webdriver.common.keys import Keys

ADDRESS = 0x80012300
CONTENT = b"Hello, console!\x00" + bytes(range(240))


def shown_page(page):
    """The hex table as bytes, and its text column joined."""
    cells = page.find_all("#mem-table td.byte")
    return bytes(int(cell.text, 16) for cell in cells), "".join(
        cell.text for cell in page.find_all("#mem-table td.mem-text"))


def read_at(page, address, mode):
    page.find("#mem-address").clear()
    page.find("#mem-address").send_keys(f"{address:X}")
    page.find(f"#mem-mode option[value='{mode}']").click()
    page.click("#mem-read")
    page.wait_text("#memory-status", f"Page at {address:08X}. Click a byte to change it.")


def edit_bytes(page, offset, typed, key):
    """Clicks a byte and types values for it and the bytes after it (Tab between them), then
    key (Enter keeps, Escape leaves the last one)."""
    page.find(f"#mem-table td.byte[data-offset='{offset}']").click()
    for n, value in enumerate(typed):
        field = page.find(f"#mem-table td.byte[data-offset='{offset + n}'] input.byte-edit")
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(value, Keys.TAB if n + 1 < len(typed) else key)
    page.wait_for(lambda d: not page.find_all("#mem-table input.byte-edit"))


@pytest.mark.parametrize("mode", [0, 1])
def test_a_byte_changed_on_the_page_is_written_and_read_back(page, desk, mode):
    assert desk.run_job("memory-write", f"?mode={mode}&address={ADDRESS:#x}", CONTENT)["result"] == 0
    around = f"?mode=0&address={ADDRESS - 16:#x}&length=288"
    before = desk.run_job("memory-read", around)["data"]
    read_at(page, ADDRESS, mode)
    data, text = shown_page(page)
    assert data == CONTENT
    assert text.startswith("Hello, console!.")
    assert page.find("#mem-write").get_attribute("disabled") is not None

    # Escape leaves a byte as it was; Enter keeps the new value, marked as changed.
    edit_bytes(page, 3, ["00"], Keys.ESCAPE)
    edit_bytes(page, 0x21, ["a5", "5A"], Keys.ENTER)
    changed = page.find_all("#mem-table td.byte.changed")
    assert [(c.get_attribute("data-offset"), c.text) for c in changed] == [("33", "A5"), ("34", "5A")]

    page.click("#mem-write")
    question = page.answer_confirm()
    assert f"{ADDRESS:08X}" in question and "2 changed" in question
    page.wait_text("#memory-status", "Written.")
    expected = bytearray(CONTENT)
    expected[0x21:0x23] = b"\xa5\x5a"

    # Another page and back: the console's memory now holds the byte, and nothing else changed.
    page.click("#mem-next")
    page.wait_text("#memory-status", f"Page at {ADDRESS + 256:08X}. Click a byte to change it.")
    page.click("#mem-prev")
    page.wait_text("#memory-status", f"Page at {ADDRESS:08X}. Click a byte to change it.")
    assert shown_page(page)[0] == bytes(expected)
    assert desk.run_job("memory-read", around)["data"] == before[:16] + expected + before[272:]


def test_declined_writes_and_left_pages_change_nothing(page, desk):
    assert desk.run_job("memory-write", f"?mode=0&address={ADDRESS:#x}", CONTENT)["result"] == 0
    read_at(page, ADDRESS, 0)
    edit_bytes(page, 0, ["ff"], Keys.ENTER)
    jobs_before = len(page.job_rows())
    page.click("#mem-write")
    page.answer_confirm(accept=False)
    # Leaving the page asks first; staying keeps the change on the page.
    page.click("#mem-next")
    assert "1 changed" in page.answer_confirm(accept=False)
    assert len(page.job_rows()) == jobs_before
    assert page.find("#mem-table td.byte[data-offset='0']").text == "FF"
    page.click("#mem-next")
    page.answer_confirm()
    page.wait_text("#memory-status", f"Page at {ADDRESS + 256:08X}. Click a byte to change it.")
    assert desk.run_job("memory-read", f"?mode=0&address={ADDRESS:#x}&length=256")["data"] == CONTENT


def test_save_range_downloads_the_bytes_at_the_address(page, desk):
    assert desk.run_job("memory-write", f"?mode=0&address={ADDRESS:#x}", CONTENT)["result"] == 0
    page.find("#mem-address").clear()
    page.find("#mem-address").send_keys(f"{ADDRESS + 7:X}")
    page.find("#mem-length").clear()
    page.find("#mem-length").send_keys("1F0")
    page.click("#mem-save")
    saved = page.download(f"memory-{ADDRESS + 7:08X}-1F0.bin")
    after = desk.run_job("memory-read", f"?mode=0&address={ADDRESS + 256:#x}&length=256")["data"]
    assert saved.read_bytes() == (CONTENT + after)[7:7 + 0x1F0]


@pytest.mark.parametrize("address, length, message", [
    ("80G00000", "100", "The address must be"),
    ("1FFFFFFFF", "100", "The address must be"),
    ("80000000", "0", "The length must be"),
    ("80000000", "200001", "The length must be"),
])
def test_a_wrong_address_or_length_is_refused_on_the_page(page, address, length, message):
    page.find("#mem-address").clear()
    page.find("#mem-address").send_keys(address)
    page.find("#mem-length").clear()
    page.find("#mem-length").send_keys(length)
    page.click("#mem-save")
    page.wait_text("#memory-status.error", lambda text: text.startswith(message))
    assert page.job_rows() == []


def test_a_cheat_list_written_from_a_file_is_read_back(page, desk, tmp_path):
    cheats = tmp_path / "list.bin"
    cheats.write_bytes(bytes([2, 0]) + "GAME ONE".encode() + bytes(range(64)) * 3)
    page.choose_file("#cheats-file", cheats)
    assert "list.bin" in page.answer_confirm(accept=False)
    page.choose_file("#cheats-file", cheats)
    page.answer_confirm()
    page.wait_text("#cheats-status", "The cheat list was written from list.bin.")
    assert desk.run_job("cheats-read")["data"] == cheats.read_bytes()
    page.click("#cheats-read")
    assert page.download("cheats-*.bin").read_bytes() == cheats.read_bytes()
    page.wait_job(lambda row: row[1:3] == ("Write the cheat list from list.bin", "done"))
