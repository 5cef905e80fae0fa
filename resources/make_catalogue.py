#!/usr/bin/env python3
"""Builds the stub's compressed resources from their readable sources.

Reads resources/messages.txt (the catalogue texts) and resources/dialogs.txt (the
main and password dialog templates) and writes catalogue_streams.h and
catalogue_streams.cpp: the catalogue stream (the texts in code page 437 in index
order, each ending with a zero byte, then the main dialog template; the stub finds
the entries by counting the zero bytes) and the password template stream, both raw
deflate. Runs in the native and the Win32 build alike, so it needs nothing but
Python 3 and its zlib module. Any problem with the sources fails the build.
"""

import argparse
import os
import shlex
import struct
import sys
import zlib

# Texts 0 to 51, entry 52 the main dialog template, then the installer's texts.
MAIN_DIALOG_ENTRY = 52
TEXT_INDEXES = [i for i in range(55) if i != MAIN_DIALOG_ENTRY]
ENTRY_COUNT = 55
# The loaders' fixed buffers: the catalogue block keeps two canary bytes after its
# 5617 usable bytes; the password prompt inflates into 600 bytes.
CATALOGUE_LIMIT = 5617
PASSWORD_TEMPLATE_LIMIT = 600

STYLE_BITS = {
    "WS_POPUP": 0x80000000,
    "WS_CHILD": 0x40000000,
    "WS_VISIBLE": 0x10000000,
    "WS_CAPTION": 0x00C00000,
    "WS_BORDER": 0x00800000,
    "WS_SYSMENU": 0x00080000,
    "WS_GROUP": 0x00020000,
    "WS_TABSTOP": 0x00010000,
    "DS_MODALFRAME": 0x80,
    "DS_SETFONT": 0x40,
    "DS_3DLOOK": 0x04,
    "SS_LEFT": 0x0,
    "SS_CENTER": 0x1,
    "SS_NOPREFIX": 0x80,
    "ES_LEFT": 0x0,
    "ES_PASSWORD": 0x20,
    "ES_AUTOHSCROLL": 0x80,
    "BS_PUSHBUTTON": 0x0,
    "BS_DEFPUSHBUTTON": 0x1,
    "BS_AUTOCHECKBOX": 0x3,
}
CLASS_ORDINALS = {"button": 0x0080, "edit": 0x0081, "static": 0x0082}


class SourceError(Exception):
    pass


def unescape(text, where):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            pair = text[i : i + 2]
            if pair == "\\n":
                out.append("\n")
            elif pair == "\\\\":
                out.append("\\")
            else:
                raise SourceError(f"{where}: unknown escape {pair!r}")
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_lines(path):
    with open(path, encoding="utf-8", newline="") as f:
        content = f.read()
    if "\r" in content:
        raise SourceError(f"{path}: carriage return in the source")
    for number, line in enumerate(content.split("\n"), 1):
        if line.strip() and not line.startswith("#"):
            yield f"{path}:{number}", line


def read_message_line(where, line):
    index_text, _, text = line.partition(" ")
    if not index_text.isdigit() or int(index_text) not in TEXT_INDEXES:
        raise SourceError(f"{where}: expected a text index (0 to 54 but {MAIN_DIALOG_ENTRY})")
    return int(index_text), unescape(text, where)


def read_messages(path):
    """The texts by index; entry 52, the dialog, is not among them."""
    texts = {}
    for where, line in read_lines(path):
        index, text = read_message_line(where, line)
        expected = TEXT_INDEXES[len(texts)] if len(texts) < len(TEXT_INDEXES) else None
        if index != expected:
            raise SourceError(f"{where}: index {index} out of order (expected {expected})")
        texts[index] = text
    if len(texts) != len(TEXT_INDEXES):
        raise SourceError(f"{path}: {len(texts)} texts, expected {len(TEXT_INDEXES)}")
    return texts


def parse_style(words, where):
    value = 0
    for name in words.split("|"):
        if name not in STYLE_BITS:
            raise SourceError(f"{where}: unknown style {name!r}")
        value |= STYLE_BITS[name]
    return value


def parse_int(word, where, bits=16, signed=True):
    try:
        value = int(word, 0)
    except ValueError:
        raise SourceError(f"{where}: {word!r} is not a number") from None
    low, high = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed else (0, (1 << bits) - 1)
    if not low <= value <= high:
        raise SourceError(f"{where}: {value} out of range")
    return value


def read_dialogs(path):
    dialogs = {}
    dialog = None
    for where, line in read_lines(path):
        words = shlex.split(line, comments=True)
        if not words:
            continue
        key, args = words[0], words[1:]
        if key == "dialog" and len(args) == 1:
            dialog = {"items": [], "where": where}
            dialogs[args[0]] = dialog
        elif dialog is None:
            raise SourceError(f"{where}: {key!r} before any dialog")
        elif key == "style" and len(args) == 1:
            dialog["style"] = parse_style(args[0], where)
        elif key == "rect" and len(args) == 4:
            dialog["rect"] = [parse_int(a, where) for a in args]
        elif key == "caption" and len(args) == 1:
            dialog["caption"] = unescape(args[0], where)
        elif key == "font" and len(args) == 2:
            dialog["font"] = (parse_int(args[0], where, signed=False), args[1])
        elif key == "trailer" and len(args) == 1:
            dialog["trailer"] = parse_int(args[0], where, signed=False)
        elif key == "item" and len(args) == 8:
            dialog["items"].append(
                {
                    "id": parse_int(args[0], where, signed=False),
                    "class": args[1],
                    "rect": [parse_int(a, where) for a in args[2:6]],
                    "style": parse_style(args[6], where),
                    "text": unescape(args[7], where),
                }
            )
        else:
            raise SourceError(f"{where}: cannot read {line.strip()!r}")
    for name, d in dialogs.items():
        for field in ("style", "rect", "caption", "font"):
            if field not in d:
                raise SourceError(f"{d['where']}: dialog {name} has no {field}")
    return dialogs


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def dialog_template(dialog):
    """A DLGTEMPLATE and its DLGITEMTEMPLATEs; the last item is not padded, only
    followed by the dialog's trailer of zero bytes."""
    x, y, cx, cy = dialog["rect"]
    out = struct.pack("<IIHhhhh", dialog["style"], 0, len(dialog["items"]), x, y, cx, cy)
    out += b"\0\0" + b"\0\0"  # no menu, the standard dialog class
    out += utf16z(dialog["caption"])
    points, face = dialog["font"]
    out += struct.pack("<H", points) + utf16z(face)
    for item in dialog["items"]:
        out = pad4(out)
        ix, iy, icx, icy = item["rect"]
        out += struct.pack("<IIhhhhH", item["style"], 0, ix, iy, icx, icy, item["id"])
        ordinal = CLASS_ORDINALS.get(item["class"])
        out += struct.pack("<HH", 0xFFFF, ordinal) if ordinal else utf16z(item["class"])
        out += utf16z(item["text"])
        out += b"\0\0"  # no creation data
    return out + b"\0" * dialog.get("trailer", 0)


def stored_texts(texts, encoding, start=0):
    """Offsets (by entry, counted from start) and the stored texts, in index order."""
    offsets = [0] * ENTRY_COUNT
    content = b""
    for index in TEXT_INDEXES:
        text = texts[index]
        if "\0" in text:
            raise SourceError(f"text {index} holds a zero character")
        try:
            stored = text.encode(encoding)
        except UnicodeEncodeError as e:
            form = "code page 437" if encoding == "cp437" else encoding
            raise SourceError(f"text {index}: {e.object[e.start]!r} has no {form} form")
        offsets[index] = start + len(content)
        content += stored + b"\0"
    return offsets, content


def catalogue_content(texts, main_template):
    """The texts, then the main dialog template last, as entry 52."""
    offsets, content = stored_texts(texts, "cp437")
    offsets[MAIN_DIALOG_ENTRY] = len(content)
    return offsets, content + main_template


def deflate_raw(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    stream = packer.compress(data) + packer.flush()
    if zlib.decompress(stream, -15) != data:
        raise SourceError("the compressed stream does not inflate to its content")
    return stream


def byte_rows(data, indent="    ", per_row=16):
    rows = []
    for start in range(0, len(data), per_row):
        rows.append(indent + ", ".join(f"0x{b:02X}" for b in data[start : start + per_row]) + ",")
    return "\n".join(rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--messages", required=True)
    parser.add_argument("--dialogs", required=True)
    parser.add_argument("--output-dir", required=True)
    options = parser.parse_args()

    try:
        texts = read_messages(options.messages)
        dialogs = read_dialogs(options.dialogs)
        for name in ("main", "password"):
            if name not in dialogs:
                raise SourceError(f"{options.dialogs}: no dialog {name}")
        main_template = dialog_template(dialogs["main"])
        password_template = dialog_template(dialogs["password"])
        offsets, content = catalogue_content(texts, main_template)
        if len(content) > CATALOGUE_LIMIT:
            raise SourceError(
                f"the catalogue inflates to {len(content)} bytes, more than {CATALOGUE_LIMIT}"
            )
        if len(password_template) > PASSWORD_TEMPLATE_LIMIT:
            raise SourceError(
                f"the password template is {len(password_template)} bytes,"
                f" more than {PASSWORD_TEMPLATE_LIMIT}"
            )
        catalogue_stream = deflate_raw(content)
        password_stream = deflate_raw(password_template)
    except (OSError, SourceError) as e:
        sys.exit(f"make_catalogue: {e}")

    banner = (
        "// Generated by resources/make_catalogue.py from resources/messages.txt and"
        " resources/dialogs.txt; do not edit.\n"
    )
    header = f"""{banner}#pragma once

#include <stdint.h>

// Compressed lengths: the loaders hand exactly these many bytes to the inflater.
const uint32_t COMPRESSED_CATALOGUE_SIZE = {len(catalogue_stream)};
const uint32_t COMPRESSED_PASSWORD_TEMPLATE_SIZE = {len(password_stream)};
// Inflated lengths, for checks only; the loaders rely on their buffer sizes.
const uint32_t CATALOGUE_CONTENT_SIZE = {len(content)};
const uint32_t PASSWORD_TEMPLATE_CONTENT_SIZE = {len(password_template)};

extern const uint8_t compressedCatalogue[COMPRESSED_CATALOGUE_SIZE];
extern const uint8_t compressedPasswordTemplate[COMPRESSED_PASSWORD_TEMPLATE_SIZE];
"""
    source = f"""{banner}#include "catalogue_streams.h"

const uint8_t compressedCatalogue[COMPRESSED_CATALOGUE_SIZE] = {{
{byte_rows(catalogue_stream)}
}};

const uint8_t compressedPasswordTemplate[COMPRESSED_PASSWORD_TEMPLATE_SIZE] = {{
{byte_rows(password_stream)}
}};
"""
    os.makedirs(options.output_dir, exist_ok=True)
    for name, text in (("catalogue_streams.h", header), ("catalogue_streams.cpp", source)):
        with open(os.path.join(options.output_dir, name), "w", encoding="utf-8") as f:
            f.write(text)
    print(
        f"catalogue: {len(content)} bytes ({offsets[MAIN_DIALOG_ENTRY]} of texts) -> {len(catalogue_stream)};"
        f" password template: {len(password_template)} -> {len(password_stream)}"
    )


if __name__ == "__main__":
    main()
