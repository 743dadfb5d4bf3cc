"""Memory cards on the page: the two slots read and shown, backed up, restored, and card image
files from this computer described."""

import base64
import time

import pytest

import cardfiles


def shown_saves(page, box):
    rows = page.find_all(f"{box} table.saves tr.save")
    return [{
        "slot": int(row.find_element("css selector", ".save-slot").text),
        "title": row.find_element("css selector", ".save-title").text,
        "product": row.find_element("css selector", ".save-product").text,
        "name": row.find_element("css selector", ".save-name").text,
        "region": row.find_element("css selector", ".save-region").text,
        "blocks": int(row.find_element("css selector", ".save-blocks").text),
    } for row in rows]


def expected_saves(listing):
    return [{"slot": s["slot"], "title": s["title"], "product": s["name"][2:12], "name": s["name"],
             "region": s["region"], "blocks": s["blocks"]} for s in listing["saves"]]


def icon_colours(page, box, slot, want, seconds=5):
    """The colours the centre of a save's icon shows while it animates, watched until every
    wanted one was seen (or the time is up), and the colour of its top left pixel
    (transparent in every frame of these icons)."""
    canvas = f"{box} tr.save[data-slot='{slot}'] canvas.icon"
    seen = set()
    corner = None
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and not want <= seen:
        centre, corner = page.canvas_pixels(canvas, [(8, 8), (0, 0)])
        seen.add(centre)
        time.sleep(0.05)
    return seen, corner


def check_card_shown(page, box, card_path, saves, ostcard):
    listing = cardfiles.describe(ostcard, card_path)
    assert shown_saves(page, box) == expected_saves(listing)
    deleted = page.text(f"{box} .deleted") if listing["deleted"] else ""
    for gone in listing["deleted"]:
        assert gone["name"] in deleted and f"{gone['slot']}:" in deleted
    assert page.text(f"{box} .free") == f"{listing['free_blocks']} free blocks"
    for save in saves:
        if save.deleted:
            continue
        want = {cardfiles.widen(cardfiles.PALETTE[i]) for i in save.frame_colours}
        colours, corner = icon_colours(page, box, save.slot, want)
        assert colours == want, save.name
        assert corner[3] == 0, save.name


def test_reading_both_slots_shows_their_saves_with_titles_and_animated_icons(page, console, bin_dir):
    page.click("#slot-0 .card-read")
    page.click("#slot-1 .card-read")
    for box in ("#slot-0", "#slot-1"):
        page.wait_for(lambda d, box=box: page.find_all(f"{box} .free"), message=f"{box} not shown")
    # The Japanese titles arrive intact.
    assert "オストレル\u3000テスト" in page.text("#slot-0 table.saves")
    assert "メモリーカード３" in page.text("#slot-1 table.saves")
    check_card_shown(page, "#slot-0", console.card_path(0), console.slot1, bin_dir / "ostcard")
    check_card_shown(page, "#slot-1", console.card_path(1), console.slot2, bin_dir / "ostcard")
    assert [row[2] for row in page.job_rows()] == ["done", "done"]


def test_back_up_downloads_the_card_image_named_after_its_slot(page, console):
    page.click("#slot-1 .card-backup")
    saved = page.download("SLOT2-*.mcr")
    assert saved.read_bytes() == console.card2
    assert saved.name in page.text("#slot-1 .status")
    # The card read for the backup is shown too.
    page.wait_text("#slot-1 .save-name", "BISLPM-86000MEMO")


def drop_file(page, name, data):
    """Drops a file onto the page as a file manager does."""
    page.driver.execute_script(
        """const bytes = Uint8Array.from(atob(arguments[1]), (c) => c.charCodeAt(0));
           const transfer = new DataTransfer();
           transfer.items.add(new File([bytes], arguments[0]));
           const target = document.querySelector('#vram');
           for (const type of ['dragenter', 'dragover', 'drop']) {
             target.dispatchEvent(new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: transfer}));
           }""", name, base64.b64encode(data).decode())


@pytest.mark.parametrize("how, form", [("picker", "mcr"), ("drop", "gme"), ("drop", "mcr")])
def test_a_card_file_from_this_computer_is_described(page, bin_dir, tmp_path, how, form):
    saves = cardfiles.slot1_saves()
    raw = tmp_path / "mine.mcr"
    cardfiles.make_card(bin_dir / "ostcard", raw, saves)
    card = raw if form == "mcr" else tmp_path / f"mine.{form}"
    if card != raw:
        cardfiles.run(bin_dir / "ostcard", "convert", raw, card)
    if how == "picker":
        page.choose_file("#open-card-file", card)
    else:
        drop_file(page, card.name, card.read_bytes())
    box = "#card-files .card.file"
    page.wait_for(lambda d: page.find_all(f"{box} .free"), message="the file was not described")
    assert page.text(f"{box} h3").startswith(card.name)
    check_card_shown(page, box, raw, saves, bin_dir / "ostcard")


def test_a_file_that_is_no_card_image_is_refused_with_the_reason(page, tmp_path):
    junk = tmp_path / "notes.txt"
    junk.write_bytes(b"shopping list\n" * 10)
    page.choose_file("#open-card-file", junk)
    message = page.wait_text("#card-files .card.file .status.error", lambda text: text != "")
    assert message.startswith("notes.txt: ")
    assert len(message) > len("notes.txt: ")
    assert not page.find_all("#card-files table.saves")
    page.click("#card-files .card-close")
    page.wait_for(lambda d: not page.find_all("#card-files .card.file"))


def broken_links(ostcard, tmp_path):
    """A card whose two-block save links on to a free block (its directory frame's checksum
    made right again)."""
    saves = cardfiles.slot1_saves()
    image = bytearray(cardfiles.make_card(ostcard, tmp_path / "broken.mcr", saves))
    frame = 128 * next(s.slot for s in saves if s.blocks == 2)
    image[frame + 8:frame + 10] = (14).to_bytes(2, "little")  # block 15, never used
    checksum = 0
    for byte in image[frame:frame + 127]:
        checksum ^= byte
    image[frame + 127] = checksum
    return bytes(image)


@pytest.mark.parametrize("content, name, row_mark, note", [
    (lambda ostcard, tmp: bytes(131072), "blank.mcr", None, "This card is not formatted."),
    (broken_links, "broken.mcr", "BESLES-12345RACE", None),
])
def test_a_damaged_card_file_is_shown_as_such(page, bin_dir, tmp_path, content, name, row_mark, note):
    card = tmp_path / name
    card.write_bytes(content(bin_dir / "ostcard", tmp_path))
    page.choose_file("#open-card-file", card)
    box = "#card-files .card.file"
    page.wait_for(lambda d: page.find_all(f"{box} .free"), message="the file was not described")
    if note:
        assert page.text(f"{box} .not-formatted") == note
        assert page.text(f"{box} .no-saves") == "No saves on this card."
    else:
        assert not page.find_all(f"{box} .not-formatted")
    marked = [row.find_element("css selector", ".save-name").text
              for row in page.find_all(f"{box} tr.save.incomplete")]
    assert marked == ([row_mark] if row_mark else [])
    for row in page.find_all(f"{box} tr.save.incomplete"):
        assert row.find_element("css selector", ".save-blocks").text.endswith("(links broken)")


def test_restore_writes_the_chosen_image_after_confirmation_and_keeps_a_backup(page, console, desk,
                                                                                  bin_dir, tmp_path):
    new_saves = [cardfiles.Save("BASLUS-00042NEWONE", "NEW ONE", [2, 4], blocks=3)]
    image = tmp_path / "restore.mcr"
    cardfiles.make_card(bin_dir / "ostcard", image, new_saves)

    # Declining the confirmation sends nothing.
    page.choose_file("#slot-1 .card-restore-file", image)
    page.answer_confirm(accept=False)
    time.sleep(0.5)
    assert page.job_rows() == []

    page.choose_file("#slot-1 .card-restore-file", image)
    question = page.answer_confirm()
    assert "restore.mcr" in question and "SLOT2" in question
    status = page.wait_text("#slot-1 .status", lambda text: "Written from restore.mcr" in text)
    page.wait_text("#slot-1 .save-name", "BASLUS-00042NEWONE")

    assert str(desk.folder / "backups") in page.text("#backup-folder")
    backups = list((desk.folder / "backups").iterdir())
    assert len(backups) == 1
    assert backups[0].name in status
    assert backups[0].read_bytes() == console.card2
    row = page.wait_job(lambda row: row[2] == "done")
    assert "restore.mcr" in row[1]
    assert backups[0].name in page.text(f"#job-list li[data-id='{row[0]}'] .job-backup")

    # A new read finds the written card on the console.
    page.click("#slot-1 .card-read")
    page.wait_for(lambda d: len(page.job_rows()) == 2 and page.job_rows()[0][2] == "done")
    assert [s["name"] for s in shown_saves(page, "#slot-1")] == ["BASLUS-00042NEWONE"]
    assert desk.run_job("card-read", "?slot=1")["data"] == image.read_bytes()
