"""Video memory on the page: the whole 1024 x 512 drawn in true colours, mask-bit pixels
transparent on request, and a dragged rectangle saved as PNG."""

import base64
import struct

from selenium.webdriver.common.action_chains import ActionChains

from pages import Workbench
from pictures import read_bmp24, read_png

# A small rectangle written into video memory first: (x, y), then rows of 16-bit pixels.
AT = (600, 300)
PATTERN = [
    [0x001F, 0x83E0, 0x7C00, 0x8000],   # red, green with the mask bit, blue, black with it
    [0x7FFF, 0x4210, 0x0001, 0x8421],   # white, grey, the darkest red, a dark grey with it
]


def rgba(pixel, mask_transparent):
    def widen(five):
        return (five << 3) | (five >> 2)
    alpha = 0 if mask_transparent and pixel & 0x8000 else 255
    return (widen(pixel & 31), widen(pixel >> 5 & 31), widen(pixel >> 10 & 31), alpha)


def visible(pixel):
    """A transparent pixel has no colour worth comparing (canvases keep none)."""
    return tuple(pixel) if pixel[3] else (0, 0, 0, 0)


def canvas_rgba(page):
    data = page.driver.execute_script(
        """const c = document.getElementById('vram-canvas');
           const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
           let s = '';
           for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode(...d.subarray(i, i + 0x8000));
           return btoa(s);""")
    return base64.b64decode(data)


def drag(page, start, end):
    """Drags the mouse over the canvas from one video memory pixel to another."""
    canvas = page.find("#vram-canvas")
    box = page.driver.execute_script(
        """arguments[0].scrollIntoView({block: 'center'});
           const r = arguments[0].getBoundingClientRect(); return [r.width, r.height];""", canvas)

    def offset(point):
        # Offsets count from the element's centre.
        return (round((point[0] + 0.5) * box[0] / 1024 - box[0] / 2),
                round((point[1] + 0.5) * box[1] / 512 - box[1] / 2))
    chain = ActionChains(page.driver)
    chain.move_to_element_with_offset(canvas, *offset(start)).click_and_hold()
    chain.move_to_element_with_offset(canvas, *offset(end)).release().perform()


def test_video_memory_is_drawn_and_a_dragged_rectangle_is_saved_as_png(browser, console, desk_factory,
                                                                        downloads, tmp_path):
    console.vconsole("vram", console.folder, tmp_path / "before.bmp")
    desk = desk_factory()
    body = b"".join(struct.pack("<H", p) for row in PATTERN for p in row)
    written = desk.run_job("vram-write", f"?x={AT[0]}&y={AT[1]}&w=4&h=2", body)
    assert written["result"] == 0, written

    page = Workbench(browser, desk, downloads)
    page.open()
    assert page.find("#vram-save").get_attribute("disabled") is not None
    page.click("#vram-read")
    page.wait_for(lambda d: page.find("#vram-canvas").get_attribute("data-loaded") == "1")

    # Every pixel as the console holds it; the rectangle written above as written.
    shown = canvas_rgba(page)
    width, height, rows = read_bmp24((tmp_path / "before.bmp").read_bytes())
    assert (width, height) == (1024, 512)
    for dy, row in enumerate(PATTERN):
        for dx, pixel in enumerate(row):
            rows[AT[1] + dy][AT[0] + dx] = rgba(pixel, False)[:3]
    expected = b"".join(bytes(rgb) + b"\xff" for row in rows for rgb in row)
    assert shown == expected

    # The mask bit: such pixels turn transparent, the others stay.
    page.click("#vram-mask")
    points = [(AT[0] + dx, AT[1] + dy) for dy in range(2) for dx in range(4)]
    assert [visible(p) for p in page.canvas_pixels("#vram-canvas", points)] == \
        [visible(rgba(p, True)) for row in PATTERN for p in row]

    drag(page, (AT[0] - 2, AT[1] - 1), (AT[0] + 5, AT[1] + 3))
    page.wait_text("#vram-status", "Selection: 598, 299, 8 x 5")
    page.click("#vram-save")
    saved = page.download("vram-598-299-8x5.png")
    png_width, png_height, png = read_png(saved.read_bytes())
    assert (png_width, png_height) == (8, 5)
    for dy, row in enumerate(PATTERN):
        assert [visible(p) for p in png[1 + dy][2:6]] == [visible(rgba(p, True)) for p in row]
    # Around the rectangle: what the console showed there before.
    assert png[0][0] == tuple(rows[AT[1] - 1][AT[0] - 2]) + (255,)


def test_a_click_without_a_drag_saves_the_whole_picture(page):
    page.click("#vram-read")
    page.wait_for(lambda d: page.find("#vram-canvas").get_attribute("data-loaded") == "1")
    drag(page, (10, 10), (10, 10))
    page.wait_text("#vram-status", lambda text: text.startswith("Drag a rectangle"))
    page.click("#vram-save")
    width, height, _ = read_png(page.download("vram-0-0-1024x512.png").read_bytes())
    assert (width, height) == (1024, 512)
