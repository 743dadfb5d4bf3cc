#!/usr/bin/env python3
"""Makes droprun.ico from the window's picture (launcher/app/droprun.png, 64 x 64 RGBA).

The icon holds the picture at 64, 32 and 16 pixels, each stored as an 8-bit RGBA PNG (the
form an icon resource accepts for PNG images); the smaller ones are box-filtered from the
64-pixel one. Only the standard library is used.
    launcher/win32/make_icon.py        (run again whenever droprun.png changes)
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "app", "droprun.png")
TARGET = os.path.join(HERE, "droprun.ico")


def read_png(path):
    """Decodes a non-interlaced RGBA PNG of 8 or 16 bits per sample to rows of 8-bit RGBA."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert colour == 6 and depth in (8, 16) and interlace == 0, "needs plain RGBA"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    step = 4 * depth // 8  # bytes per pixel
    stride = width * step
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - step] if x >= step else 0
            b = prev[x]
            c = prev[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 0xFF
        prev = line
        # Keep the high byte of each 16-bit sample.
        rows.append(bytes(line[::2]) if depth == 16 else bytes(line))
    return width, height, rows


def shrink(width, rows, factor):
    """Averages factor x factor blocks, weighting colour by alpha so edges do not darken."""
    out = []
    for y in range(0, len(rows), factor):
        line = bytearray()
        for x in range(0, width, factor):
            sums, alpha = [0, 0, 0], 0
            for dy in range(factor):
                for dx in range(factor):
                    r, g, b, a = rows[y + dy][4 * (x + dx):4 * (x + dx) + 4]
                    sums = [sums[0] + r * a, sums[1] + g * a, sums[2] + b * a]
                    alpha += a
            n = factor * factor
            line += bytes([s // alpha if alpha else 0 for s in sums] + [(alpha + n // 2) // n])
        out.append(bytes(line))
    return out


def write_png(width, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(
            ">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    ihdr = struct.pack(">IIBBBBB", width, len(rows), 8, 6, 0, 0, 0)
    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    width, _, rows = read_png(SOURCE)
    images = [(width, write_png(width, rows))]
    for factor in (2, 4):
        images.append((width // factor, write_png(width // factor, shrink(width, rows, factor))))
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    directory, bodies = b"", b""
    for size, png in images:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(png),
                                 offset + len(bodies))
        bodies += png
    with open(TARGET, "wb") as f:
        f.write(header + directory + bodies)


if __name__ == "__main__":
    main()
