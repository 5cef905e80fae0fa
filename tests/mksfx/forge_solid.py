"""Forges the solid entry of an AES self-extractor without its password, as someone
who knows what the entry's stream holds could: the counter mode's key stream is
the plain build's stream XOR the encrypted build's; one inner file is replaced
(its CRC-32 made right), the stream made anew, padded to the old length with XZ
stream padding and encrypted with that key stream. The authentication code is
left as it was.

usage: forge_solid.py PLAIN.exe ENCRYPTED.exe INNER-NAME OUT.exe
"""
import io
import lzma
import struct
import sys
import zipfile
import zlib

AES_FIELD = 0x9901
VERIFIER, CODE = 2, 10


def entry_span(raw):
    """Where the one entry's data starts, its stored size, and its salt's size."""
    info = zipfile.ZipFile(io.BytesIO(raw)).infolist()[0]
    at = info.header_offset
    n, e = struct.unpack_from("<HH", raw, at + 26)
    extra = raw[at + 30 + n:at + 30 + n + e]
    salt = 0
    while len(extra) >= 4:
        field, size = struct.unpack_from("<HH", extra)
        if field == AES_FIELD:
            salt = 4 + 4 * extra[4 + 4]
        extra = extra[4 + size:]
    return at + 30 + n + e, info.compress_size, salt


def replace_inner(inner, name):
    archive = zipfile.ZipFile(io.BytesIO(inner))
    info = archive.getinfo(name)
    forged = (b"written by someone else\n" * (info.file_size // 24 + 1))[:info.file_size]
    crc = zlib.crc32(forged)
    out = bytearray(inner)
    at = info.header_offset
    n, e = struct.unpack_from("<HH", out, at + 26)
    out[at + 30 + n + e:at + 30 + n + e + info.file_size] = forged
    struct.pack_into("<I", out, at + 14, crc)
    at = archive.start_dir
    while out[at:at + 4] == b"PK\x01\x02":
        n, e, c = struct.unpack_from("<HHH", out, at + 28)
        if out[at + 46:at + 46 + n] == name.encode():
            struct.pack_into("<I", out, at + 16, crc)
        at += 46 + n + e + c
    return bytes(out)


def main():
    plain_path, encrypted_path, name, out_path = sys.argv[1:]
    plain = open(plain_path, "rb").read()
    raw = bytearray(open(encrypted_path, "rb").read())
    start, size, _ = entry_span(plain)
    stream = plain[start:start + size]
    start, size, salt = entry_span(bytes(raw))
    begin, end = start + salt + VERIFIER, start + size - CODE
    if end - begin != len(stream):
        sys.exit("the plain and the encrypted build hold different streams")
    key = bytes(a ^ b for a, b in zip(stream, raw[begin:end]))
    inner = replace_inner(lzma.decompress(stream), name)
    forged = lzma.compress(inner, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC32, preset=9)
    if len(forged) > len(stream):
        sys.exit("the forged stream is longer than the real one")
    forged += bytes(len(stream) - len(forged))
    raw[begin:end] = bytes(a ^ b for a, b in zip(forged, key))
    open(out_path, "wb").write(raw)


main()
