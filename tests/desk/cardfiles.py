"""Card images with known saves, made the way a user would: save files written byte by byte,
put onto a formatted card with ostcard."""

import json
import subprocess
import struct
from dataclasses import dataclass, field

BLOCK = 8192
SAVE_HEADER = 54

# Palette entries the icons use: 0 is transparent, as the console draws it.
RED, GREEN, BLUE, WHITE = 0x001F, 0x03E0, 0x7C00, 0x7FFF
PALETTE = [0, RED, GREEN, BLUE, WHITE] + [0] * 11


def widen(colour):
    """The RGBA a palette colour is shown as (5 bits widened to 8)."""
    def w(five):
        return (five << 3) | (five >> 2)
    return (w(colour & 31), w(colour >> 5 & 31), w(colour >> 10 & 31), 0 if colour == 0 else 255)


@dataclass
class Save:
    name: str                  # the directory name, e.g. BISLPS-00001OSTREL
    title: str                 # shown in Shift-JIS on the console
    frame_colours: list        # one palette index per icon frame (1 to 3 frames)
    blocks: int = 1
    deleted: bool = False
    slot: int = field(default=0)  # filled in by make_card: the first block

    def file_bytes(self):
        first = bytearray(BLOCK)
        first[0:2] = b"SC"
        first[2] = 0x10 + len(self.frame_colours)
        first[3] = self.blocks
        title = self.title.encode("shift_jis")
        first[4:4 + len(title)] = title
        for i, colour in enumerate(PALETTE):
            struct.pack_into("<H", first, 96 + 2 * i, colour)
        for frame, index in enumerate(self.frame_colours):
            # Every pixel of the frame in its colour, but the top row's left half transparent.
            pixels = bytes([index | index << 4]) * 128
            pixels = b"\x00" * 4 + pixels[4:]
            first[128 + 128 * frame:256 + 128 * frame] = pixels
        body = bytes(first) + bytes((i * 7) & 0xFF for i in range(BLOCK * (self.blocks - 1)))
        return self.name.encode("ascii").ljust(SAVE_HEADER, b"\0") + body


def run(tool, *args):
    return subprocess.run([str(tool), *map(str, args)], check=True, capture_output=True)


def make_card(ostcard, path, saves):
    """Writes a raw card image at path holding saves (deleted ones deleted after all are in)."""
    run(ostcard, "format", path)
    for n, save in enumerate(saves):
        save_path = path.with_name(f"{path.stem}-save{n}.bin")
        save_path.write_bytes(save.file_bytes())
        run(ostcard, "insert", path, save_path)
    listing = describe(ostcard, path)
    for save in saves:
        save.slot = next(s["slot"] for s in listing["saves"] if s["name"] == save.name)
    for save in saves:
        if save.deleted:
            run(ostcard, "delete", path, save.slot)
    return path.read_bytes()


def describe(ostcard, path):
    out = subprocess.run([str(ostcard), "list", str(path), "--json"], check=True,
                         capture_output=True).stdout
    return json.loads(out.decode("utf-8"))


def slot1_saves():
    return [
        Save("BISLPS-00001OSTREL", "オストレル　テスト", [1, 2]),
        Save("BESLES-12345RACE", "RACE DATA 01", [3], blocks=2),
        Save("BASLUS-99999GONE", "GONE", [4], deleted=True),
    ]


def slot2_saves():
    return [
        Save("BISLPM-86000MEMO", "メモリーカード３", [1, 2, 3]),
    ]
