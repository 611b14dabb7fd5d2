#!/usr/bin/env python3
"""Writes a Windows icon file from RGBA PNG images: each image at 4 bits per pixel (the
16 standard colours), then each at 8 bits (a fixed 256-colour palette), then each at 24
bits, every one with its transparency mask. Uses only the standard library.

Usage: make_ico.py OUT.ico IMAGE.png...
"""
import struct
import sys
import zlib


def read_png(path):
    """Returns (width, height, rows of (r, g, b, a)) of an 8-bit RGBA or RGB PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        sys.exit(f"{path}: needs an 8-bit RGB or RGBA PNG without interlacing")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + pred) & 0xFF
        previous = line
        pixels = [tuple(line[i:i + channels]) for i in range(0, stride, channels)]
        rows.append([p if channels == 4 else p + (255,) for p in pixels])
    return width, height, rows


VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
         (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
         (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
# The 16 standard colours, a 6x6x6 colour cube and a ramp of greys: 256 in all.
PALETTE256 = (VGA16 + [(r, g, b) for r in range(0, 256, 51) for g in range(0, 256, 51)
                       for b in range(0, 256, 51)]
              + [(8 + 10 * i,) * 3 for i in range(24)])


def nearest(palette, colour, cache):
    if colour not in cache:
        cache[colour] = min(range(len(palette)), key=lambda i: sum(
            (a - b) ** 2 for a, b in zip(palette[i], colour)))
    return cache[colour]


def padded(row):
    return row + b"\0" * (-len(row) % 4)


def dib(width, height, rows, bits):
    """A device-independent bitmap of the image at `bits` per pixel with its AND mask."""
    palette = {4: VGA16, 8: PALETTE256}.get(bits, [])
    cache, xor, mask = {}, b"", b""
    for row in reversed(rows):  # bitmaps run bottom-up
        opaque = [p[3] >= 128 for p in row]
        colours = [p[:3] if o else (0, 0, 0) for p, o in zip(row, opaque)]
        if bits == 24:
            line = b"".join(bytes((b, g, r)) for r, g, b in colours)
        elif bits == 8:
            line = bytes(nearest(palette, c, cache) for c in colours)
        else:
            index = [nearest(palette, c, cache) for c in colours] + [0]
            line = bytes((index[i] << 4) | index[i + 1] for i in range(0, width, 2))
        xor += padded(line)
        mask_bits = [0 if o else 1 for o in opaque] + [0] * (-width % 8)
        mask += padded(bytes(int("".join(map(str, mask_bits[i:i + 8])), 2)
                             for i in range(0, len(mask_bits), 8)))
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, bits, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    quads = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return header + quads + xor + mask


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    images = [read_png(path) for path in sys.argv[2:]]
    entries = [(bits, image) for bits in (4, 8, 24) for image in images]
    blobs = [dib(*image, bits) for bits, image in entries]
    offset = 6 + 16 * len(entries)
    out = struct.pack("<HHH", 0, 1, len(entries))
    for (bits, (width, height, _)), blob in zip(entries, blobs):
        out += struct.pack("<BBBBHHII", width % 256, height % 256, 16 if bits == 4 else 0, 0,
                           1, bits, len(blob), offset)
        offset += len(blob)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(blobs))


if __name__ == "__main__":
    main()
