#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/.

Usage: python3 fuzz/make_corpus.py <path to quorvane-controlfile>

The encrypted files come from the tool itself (its encrypt command), so they are real
files as the encoder writes them; the hostile variants are made from them by changing one
thing at a time. The cipher's seeds are padded cipher texts made with the OpenSSL command
line (openssl enc), which pads as the cipher interface does. Run it again only when the
format changes; the fuzzers add what they find to copies of these folders, never here.
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CORPUS = os.path.join(HERE, "corpus")

PLAIN = {
    "example": open(os.path.join(ROOT, "examples", "QuorvaneControlFile_In.txt"), "rb").read(),
    "no_entries": b"//\r\nMode 1\r\n",
    "entries_only": b"// only entries\r\nNetworkEntry 1\r\nNetworkEntry 2 10.0.0.1\r\n",
    # 15, 16 and 17 bytes with the LF: the block ends just before, at and after 16 bytes.
    "pad_edges": b"// pad\r\nNetworkEntry 12\r\nNetworkEntry 123\r\nNetworkEntry 1234\r\n",
    # 80 bytes of block: two full hexadecimal lines and the empty line after them.
    "full_lines": b"// full\r\n" + b"NetworkEntry " + b"x" * 66 + b"\r\n",
    "lookalikes": b"\r\n// after an empty line\r\nVersion 3 of the sheet\r\nChecksum 12\r\n"
    b"Network \r\n networkEntry\r\nnetworkentry\r\nNetworkEntry a\r\nNetworkEntr\r\n",
    "high_bytes": b"// Station \xe9\xff\x80\r\nNetworkEntry \xe9\x01\x7f\r\n",
    "long_entry": b"// long\r\nNetworkEntry " + bytes(range(32, 127)) * 3 + b"\r\n",
    "lone_cr": b"// cr\rstill line one\r\nNetworkEntry a\rb\r\n\r\r\n",
}


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def encrypt(tool, plain):
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "QuorvaneControlFile_In.txt"), "wb") as f:
            f.write(plain)
        subprocess.run([tool, "encrypt", "--dir", folder], check=True, capture_output=True)
        with open(os.path.join(folder, "QuorvaneControlFile.txt"), "rb") as f:
            return f.read()


def replace_line(text, index, new):
    """Replaces line `index` (negative counts from the end) of CR LF text."""
    lines = text.split(b"\r\n")
    if lines[-1] == b"":
        lines.pop()
    lines[index] = new
    return b"\r\n".join(lines) + b"\r\n"


def hex_lines(text):
    lines = text.split(b"\r\n")
    start = lines.index(b"Network") + 1
    end = next(i for i in range(start, len(lines)) if lines[i].startswith(b"Checksum"))
    return start, end


def decoder_variants(encrypted):
    """Hostile forms of one encrypted file, each changing one thing."""
    start, end = hex_lines(encrypted)
    first_hex = encrypted.split(b"\r\n")[start]
    v = {}
    v["odd_hex_line"] = replace_line(encrypted, start, first_hex[:-1])
    v["lower_case_hex"] = replace_line(encrypted, start, first_hex.lower())
    v["signs_and_blanks"] = replace_line(
        encrypted, start, b"-1+F F  0x-0x\tA0X-+x1-F" + first_hex[24:])
    v["long_hex_line"] = replace_line(encrypted, start, first_hex + b"ABC")
    v["cr_in_hex_line"] = replace_line(encrypted, start, first_hex[:10] + b"\r" + first_hex[11:])
    v["no_network_line"] = encrypted.replace(b"\r\nNetwork\r\n", b"\r\n")
    v["network_with_blank"] = encrypted.replace(b"\r\nNetwork\r\n", b"\r\nNetwork \r\n")
    v["two_blocks"] = encrypted + encrypted[encrypted.index(b"Network\r\n"):]
    v["network_before_block"] = encrypted.replace(b"Version", b"Network\r\nVersion", 1)
    v["no_checksum_line"] = encrypted[:encrypted.rindex(b"Checksum")]
    v["two_checksum_lines"] = encrypted + encrypted[encrypted.rindex(b"Checksum"):]
    v["lines_after_checksum"] = encrypted + b"Network\r\nVersion 9\r\nafter\r\n"
    v["version_in_block"] = encrypted.replace(b"Network\r\n", b"Network\r\nVersion 1\r\n", 1)
    for name, line in [
        ("checksum_huge", b"Checksum FFFFFFFFFFFFFFFFFFFFFFFF"),
        ("checksum_64_bits", b"Checksum 123456789ABCDEF0"),
        ("checksum_negative", b"Checksum -10"),
        ("checksum_negative_huge", b"Checksum -FFFFFFFFFFFFFFFF"),
        ("checksum_0x", b"Checksum 0x1A2B"),
        ("checksum_no_blank", b"Checksum1A2B"),
        ("checksum_sign_alone", b"Checksum -"),
        ("checksum_word_alone", b"Checksum"),
        ("checksumming", b"Checksumming"),
    ]:
        v[name] = replace_line(encrypted, -1, line)
    v["first_line_edited"] = encrypted.replace(b"Harbour", b"Harbor-", 1)
    v["zero_byte"] = encrypted.replace(b"LogLevel", b"Log\0Level", 1)
    return v


def cipher_seeds():
    """One settings byte, 32 key bytes, 16 IV bytes, then padded cipher text."""
    key = bytes(range(0x10, 0x30))
    iv = bytes(range(0xA0, 0xB0))
    seeds = {}
    for mode_bit, mode in [(0, "ecb"), (1, "cbc")]:
        for size_bits, bits in [(0, 128), (1, 192), (2, 256)]:
            for length in [0, 1, 15, 16, 33]:
                plain = bytes((7 * i + length) & 0xFF for i in range(length))
                args = ["openssl", "enc", "-aes-%d-%s" % (bits, mode),
                        "-K", key[: bits // 8].hex()]
                if mode == "cbc":
                    args += ["-iv", iv.hex()]
                cipher = subprocess.run(args, input=plain, check=True,
                                        capture_output=True).stdout
                settings = bytes([mode_bit | size_bits << 1])
                seeds["%s%d_plain%d" % (mode, bits, length)] = settings + key + iv + cipher
    seeds["bad_pad"] = bytes([0]) + key + iv + bytes(range(32))
    seeds["not_whole_blocks"] = bytes([1]) + key + iv + bytes(range(20))
    return seeds


HEXSCAN = {
    "digits": b"0A1B2C3D4E5F6a7b8c9d",
    "signs": b"-1-F+F+-1-+",
    "blanks": b" F F\tA\nB\x0bC\x0cD\rE  ",
    "hex_prefix": b"0x0X0x1-0x0",
    "odd_length": b"ABC",
    "not_digits": b"x1g0G/:@`",
    "zero_byte": b"1\x002\x0034",
    "checksum_long": b"Checksum 123456789ABCDEF0123",
    "checksum_negative": b"Checksum -FFFFFFFFFFFFFFFF",
    "checksum_overflow": b"Checksum 1FFFFFFFFFFFFFFFF",
    "checksum_prefix": b"Checksum0x1A2B",
    "checksum_sign_alone": b"Checksum - 1",
}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    tool = sys.argv[1]
    shutil.rmtree(CORPUS, ignore_errors=True)

    for name, plain in PLAIN.items():
        write("roundtrip", name, plain)
        encrypted = encrypt(tool, plain)
        write("decoder", name, encrypted)
    for name in ["station", "minimal", "fullline"]:
        with open(os.path.join(ROOT, "tests", "data", "golden", name + ".enc.txt"), "rb") as f:
            write("decoder", "golden_" + name, f.read())
    for name, data in decoder_variants(encrypt(tool, PLAIN["example"])).items():
        write("decoder", name, data)

    reader = {
        "example": PLAIN["example"],
        "encrypted": encrypt(tool, PLAIN["example"]),
        "empty": b"",
        "no_line_end": b"// last line without end",
        "empty_lines": b"\r\n\n\r\n  \r\n// first\r\n",
        "lone_cr": PLAIN["lone_cr"],
        "utf8_mark": b"\xef\xbb\xbf// marked\r\n",
        "two_utf8_marks": b"\xef\xbb\xbf\xef\xbb\xbf// twice\r\n",
        "utf16le": b"\xff\xfe" + "// x\r\n".encode("utf-16-le"),
        "utf16be": b"\xfe\xff\0/\0/",
        "zero_byte": b"// a\r\nb\r\nc\0d\r\n",
        "end_of_input": b"// a\r\nb\x1a\0 after the end\r\n",
    }
    for name, data in reader.items():
        write("reader", name, data)
    for name, data in cipher_seeds().items():
        write("cipher", name, data)
    for name, data in HEXSCAN.items():
        write("hexscan", name, data)


if __name__ == "__main__":
    main()
