#!/usr/bin/env python3
"""Makes the golden encrypted control files from the plain ones, without the codec.

For each golden/NAME.in.txt this writes golden/NAME.enc.txt (what the encoder must write)
and golden/NAME.out.txt (what the decoder must give back), both with CR LF line ends.
AES-256 ECB comes from the openssl command, CRC-32 from Python's zlib, everything else
from the file format as docs/format.md writes it down. Run it from any folder:

    python3 tests/data/make_golden.py
"""
import pathlib
import struct
import subprocess
import zlib

HERE = pathlib.Path(__file__).resolve().parent / "golden"


def read_lines(path):
    data = path.read_bytes().split(b"\x1a")[0].replace(b"\r\n", b"\n")
    lines = data.split(b"\n")
    if data.endswith(b"\n"):
        lines.pop()
    return lines if data else []


def key_text(first_line):
    repeated = first_line
    while len(repeated) < 32:
        repeated += first_line
    words = struct.unpack("<8I", repeated[:32])
    return "".join("%08x" % w for w in words)


def aes_256_ecb(key, data):
    if not data:
        return b""
    return subprocess.run(
        ["openssl", "enc", "-aes-256-ecb", "-nopad", "-K", key],
        input=data, capture_output=True, check=True).stdout


def write_crlf(path, lines):
    path.write_bytes(b"".join(line + b"\r\n" for line in lines))


for plain in sorted(HERE.glob("*.in.txt")):
    name = plain.name[: -len(".in.txt")]
    lines = read_lines(plain)
    first = next(line for line in lines if line)
    key = key_text(first)
    entries = [line for line in lines if line.startswith(b"NetworkEntry")]
    clear = [line for line in lines if not line.startswith(b"NetworkEntry")]
    block = b"".join(line + b"\n" for line in entries)
    block += b"\0" * (-len(block) % 16)
    cipher = aes_256_ecb(key, block)
    digits = cipher.hex().upper().encode()
    hex_lines = [digits[i:i + 80] for i in range(0, len(digits), 80)]
    if len(cipher) % 40 == 0:
        hex_lines.append(b"")
    encrypted = clear + [b"Version v0.04  3/29/13", b"Network"] + hex_lines
    encrypted.append(b"Checksum %X" % zlib.crc32(cipher))
    write_crlf(HERE / (name + ".enc.txt"), encrypted)
    decoded = [line for line in clear if not line.startswith(b"Version")] + entries
    write_crlf(HERE / (name + ".out.txt"), decoded)
    print("%s: key %s, block %d bytes, checksum %X"
          % (name, key, len(cipher), zlib.crc32(cipher)))
