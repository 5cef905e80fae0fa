#!/usr/bin/env python3
"""Builds the language catalogues that mksfx carries into a self-extractor.

Reads resources/languages/<code>.txt (one file per language: its texts and the
texts of both dialogs) against the English sources and writes
language_catalogues.h and language_catalogues.cpp: per language its code, its name,
the Windows language ids it serves and its catalogue as a raw deflate stream. Each
catalogue is laid out as languages/language_block.h describes. Any problem with a
language file (an index missing, placeholders that differ from English, an access
key used twice in a dialog, a template too large, the product name translated)
fails the build.
"""

import argparse
import copy
import os
import re
import shlex
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_catalogue as mc  # noqa: E402

# Command-line keywords (AUTO, NOAUTO, TEMP, SILENT) stay English in every language:
# a script that starts a self-extractor must work whatever the user's language.
KEYWORD_ENTRIES = {7, 9, 49, 53}
# Every window and box caption shows the product's name in English; a text that
# names the product names it so too, or the user sees two names for one program.
PRODUCT_NAME = "Tarvix Self-Extractor"
DIALOG_BLOCK_SIZE = 1024  # what the stub copies of the main template
CONTENT_LIMIT = 0x4000
STREAM_LIMIT = 0x4000
LANGUAGE_LIMIT = 16
DEFAULT_FONT = (8, "MS Shell Dlg")
# The stub formats its texts into buffers of fixed sizes, most with a path of up to
# 260 bytes: the help text (it keeps 240 bytes for the name), the overwrite
# question, the status line, and the message buffer for the rest.
TEXT_ROOM = {38: 1023 - 240, 16: 511 - 260, 34: 319 - 260}
MESSAGE_ROOM, MESSAGE_WITH_PATH_ROOM = 499, 499 - 260
PLACEHOLDER = re.compile(r"%(?:%|0?\d*l?[sdux])")
CODE = re.compile(r"^[a-z]{2}(-[A-Z]{2})?$")


def placeholders(text):
    return PLACEHOLDER.findall(text)


def access_key(text):
    """The character after a single "&", lower-cased; None when there is none."""
    i = 0
    while i < len(text):
        if text[i] == "&":
            if text[i + 1 : i + 2] == "&":
                i += 2
                continue
            return text[i + 1 : i + 2].lower() or None
        i += 1
    return None


def check_product_name(where, english_text, text):
    if text.count(PRODUCT_NAME) < english_text.count(PRODUCT_NAME):
        raise mc.SourceError(
            f"{where}: the product name {PRODUCT_NAME!r} must stay untranslated, as in English")


def translated_indexes(english):
    return [i for i in mc.TEXT_INDEXES if i not in KEYWORD_ENTRIES and english[i]]


def read_language(path, english, dialogs):
    code = os.path.basename(path)[: -len(".txt")]
    language = {"code": code, "texts": {}, "dialogs": {}, "matches": None, "name": None}
    expected = translated_indexes(english)
    dialog = None
    for where, line in mc.read_lines(path):
        if line[:1].isdigit():
            if dialog is not None:
                raise mc.SourceError(f"{where}: a text after the dialogs")
            index, text = mc.read_message_line(where, line)
            done = len(language["texts"])
            if done >= len(expected) or index != expected[done]:
                want = expected[done] if done < len(expected) else "none"
                raise mc.SourceError(f"{where}: index {index} where {want} was expected")
            if placeholders(text) != placeholders(english[index]):
                raise mc.SourceError(
                    f"{where}: placeholders {placeholders(text)} differ from English"
                    f" {placeholders(english[index])}"
                )
            check_product_name(where, english[index], text)
            room = TEXT_ROOM.get(index, MESSAGE_WITH_PATH_ROOM if "%s" in english[index]
                                 else MESSAGE_ROOM)
            size = len(text.encode("utf-8")) - len("".join(placeholders(text)))
            if size > room:
                raise mc.SourceError(f"{where}: {size} bytes of UTF-8, more than the {room} there is room for")
            language["texts"][index] = text
            continue
        words = shlex.split(line, comments=True)
        if not words:
            continue
        key, args = words[0], words[1:]
        if key == "language" and args == [code]:
            language["declared"] = True
        elif key == "name" and args:
            language["name"] = " ".join(args)
        elif key == "match" and 1 <= len(args) <= 4:
            language["matches"] = [mc.parse_int(a, where, signed=False) for a in args]
        elif key == "dialog" and len(args) == 1 and args[0] in dialogs:
            dialog = language["dialogs"].setdefault(args[0], {"items": {}, "places": {}})
        elif dialog is None:
            raise mc.SourceError(f"{where}: cannot read {line.strip()!r}")
        elif key == "item" and len(args) == 2:
            dialog["items"][mc.parse_int(args[0], where, signed=False)] = mc.unescape(args[1], where)
        elif key == "caption" and len(args) == 1:
            dialog["caption"] = mc.unescape(args[0], where)
        elif key == "place" and len(args) == 5:
            dialog["places"][mc.parse_int(args[0], where, signed=False)] = [
                mc.parse_int(a, where) for a in args[1:]
            ]
        elif key == "font" and len(args) == 2:
            dialog["font"] = (mc.parse_int(args[0], where, signed=False), args[1])
        else:
            raise mc.SourceError(f"{where}: cannot read {line.strip()!r}")
    if not CODE.match(code) or not language.get("declared"):
        raise mc.SourceError(f"{path}: needs the line 'language {code}' (a code like de or pt-BR)")
    if not language["name"] or not language["matches"]:
        raise mc.SourceError(f"{path}: needs a name and a match line")
    if len(language["texts"]) != len(expected):
        missing = [i for i in expected if i not in language["texts"]]
        raise mc.SourceError(f"{path}: texts {missing} are missing")
    return language


def translated_dialog(path, name, english_dialog, translation):
    """The English dialog with the language's texts, places and font."""
    if translation is None:
        raise mc.SourceError(f"{path}: no dialog {name}")
    dialog = copy.deepcopy(english_dialog)
    wanted = {item["id"] for item in dialog["items"] if item["text"]}
    if set(translation["items"]) != wanted:
        raise mc.SourceError(
            f"{path}: dialog {name} must give the items {sorted(wanted)},"
            f" not {sorted(translation['items'])}"
        )
    if english_dialog["caption"] and "caption" not in translation:
        raise mc.SourceError(f"{path}: dialog {name} has no caption")
    check_product_name(f"{path}: dialog {name} caption", english_dialog["caption"],
                       translation.get("caption", ""))
    dialog["caption"] = translation.get("caption", dialog["caption"])
    dialog["font"] = translation.get("font", DEFAULT_FONT)
    keys = {}
    width, height = english_dialog["rect"][2:]
    for item in dialog["items"]:
        english_text = item["text"]
        if item["id"] in translation["items"]:
            item["text"] = translation["items"][item["id"]]
            check_product_name(f"{path}: dialog {name} item {item['id']}", english_text,
                               item["text"])
        if item["id"] in translation["places"]:
            x, y, w, h = item["rect"] = translation["places"][item["id"]]
            if x < 0 or y < 0 or x + w > width or y + h > height:
                raise mc.SourceError(f"{path}: dialog {name} item {item['id']} leaves the dialog")
        key = access_key(item["text"])
        if (key is None) != (access_key(english_text) is None):
            raise mc.SourceError(f"{path}: dialog {name} item {item['id']}: access key as in English")
        if key is not None:
            if key in keys:
                raise mc.SourceError(
                    f"{path}: dialog {name}: access key {key!r} on items {keys[key]} and {item['id']}"
                )
            keys[key] = item["id"]
    for place in translation["places"]:
        if place not in {item["id"] for item in dialog["items"]}:
            raise mc.SourceError(f"{path}: dialog {name} has no item {place} to place")
    return mc.dialog_template(dialog)


def language_content(language, english, main_template, password_template):
    """Laid out as the English catalogue, with the password template before the main
    one: the texts in index order (UTF-8, each ending with a zero byte), the password
    template in PASSWORD_TEMPLATE_LIMIT bytes, the main template."""
    texts = {i: language["texts"].get(i, english[i] if i in KEYWORD_ENTRIES else "")
             for i in mc.TEXT_INDEXES}
    _, stored = mc.stored_texts(texts, "utf-8")
    if len(password_template) > mc.PASSWORD_TEMPLATE_LIMIT:
        raise mc.SourceError(f"{language['code']}: the password template is too large")
    if len(main_template) > DIALOG_BLOCK_SIZE:
        raise mc.SourceError(f"{language['code']}: the main template is too large")
    content = stored + password_template.ljust(mc.PASSWORD_TEMPLATE_LIMIT, b"\0") + main_template
    if len(content) > CONTENT_LIMIT:
        raise mc.SourceError(f"{language['code']}: the catalogue is {len(content)} bytes")
    return content


def build(messages, dialogs_path, language_dir):
    english = mc.read_messages(messages)
    dialogs = mc.read_dialogs(dialogs_path)
    names = sorted(n for n in os.listdir(language_dir) if n.endswith(".txt"))
    if len(names) > LANGUAGE_LIMIT - 1:
        raise mc.SourceError(f"{language_dir}: more than {LANGUAGE_LIMIT - 1} languages")
    built = []
    for name in names:
        path = os.path.join(language_dir, name)
        language = read_language(path, english, dialogs)
        main = translated_dialog(path, "main", dialogs["main"], language["dialogs"].get("main"))
        password = translated_dialog(
            path, "password", dialogs["password"], language["dialogs"].get("password")
        )
        content = language_content(language, english, main, password)
        stream = mc.deflate_raw(content)
        if len(stream) > STREAM_LIMIT:
            raise mc.SourceError(f"{path}: the compressed catalogue is {len(stream)} bytes")
        language.update(content=content, stream=stream)
        built.append(language)
    return built


def c_string(text):
    return '"' + "".join(c if 32 <= ord(c) < 127 and c not in '"\\' else
                         "".join(f"\\x{b:02X}\"\"" for b in c.encode("utf-8"))
                         for c in text) + '"'


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--messages", required=True)
    parser.add_argument("--dialogs", required=True)
    parser.add_argument("--languages", required=True)
    parser.add_argument("--output-dir", required=True)
    options = parser.parse_args()
    try:
        languages = build(options.messages, options.dialogs, options.languages)
    except (OSError, mc.SourceError) as e:
        sys.exit(f"make_languages: {e}")

    banner = "// Generated by resources/make_languages.py from resources/languages; do not edit.\n"
    header = f"""{banner}#pragma once

#include <stdint.h>

struct LanguageCatalogue {{
    const char* code;
    const char* name; // in the language itself, UTF-8
    uint16_t matches[4];
    const uint8_t* stream; // raw deflate
    uint32_t streamSize;
    uint32_t contentSize;
    uint32_t contentCrc;
}};

const uint32_t LANGUAGE_CATALOGUE_COUNT = {len(languages)};
extern const LanguageCatalogue languageCatalogues[LANGUAGE_CATALOGUE_COUNT];
"""
    streams = []
    entries = []
    for i, language in enumerate(languages):
        streams.append(
            f"static const uint8_t stream{i}[] = {{\n{mc.byte_rows(language['stream'])}\n}};"
        )
        matches = ", ".join(f"0x{m:04X}" for m in (language["matches"] + [0, 0, 0])[:4])
        entries.append(
            f"    {{{c_string(language['code'])}, {c_string(language['name'])}, {{{matches}}},"
            f" stream{i}, {len(language['stream'])}, {len(language['content'])},"
            f" 0x{zlib.crc32(language['content']):08X}}},"
        )
    source = (
        f'{banner}#include "language_catalogues.h"\n\n'
        + "\n\n".join(streams)
        + "\n\nconst LanguageCatalogue languageCatalogues[LANGUAGE_CATALOGUE_COUNT] = {\n"
        + "\n".join(entries)
        + "\n};\n"
    )
    os.makedirs(options.output_dir, exist_ok=True)
    for name, text in (("language_catalogues.h", header), ("language_catalogues.cpp", source)):
        with open(os.path.join(options.output_dir, name), "w", encoding="utf-8") as f:
            f.write(text)
    print(
        "languages: "
        + ", ".join(f"{l['code']} {len(l['content'])} -> {len(l['stream'])}" for l in languages)
    )


if __name__ == "__main__":
    main()
