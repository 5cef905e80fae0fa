#!/usr/bin/env python3
"""The dialogs' languages under Wine: the stub shows the language of the user's Wine
locale (German, Japanese, Russian), /LANG= overrides it, an unknown code falls back
to English; and in every language the main and password dialogs hold their texts
at 96 and 144 DPI (the layout check: every control inside, no text clipped), the
longest of them too: the introduction with the longest name it shows and with the
words that stand for a longer one, and the status line with a run's result.

  languages_wine_test.py --list
  languages_wine_test.py NAME --stub STUB --driver DRIVER --mksfx MKSFX --work DIR
"""
import argparse
import os
import shlex
import sys

import ui_scenarios as ui
import wine_prerequisites

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ui.root, "resources"))
import make_catalogue as mc  # noqa: E402

CODES = ["de", "es", "fr", "it", "ja", "ko", "nl", "pl", "pt-BR", "ru", "tr", "zh-CN", "zh-TW"]
LAYOUT_FONT = '"MS Shell Dlg" 8'
# Wine's dialog face lacks Chinese and Korean glyphs: for the session it links to
# WenQuanYi Micro Hei (fonts-wqy-microhei) and VL Gothic, as Windows' font links do,
# so that the layout check measures the glyphs a user sees.
FONT_LINK = (r'"HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink"'
             r' /v Tahoma')
LINKED_FONTS = r"wqy-microhei.ttc,WenQuanYi Micro Hei\0VL-Gothic-Regular.ttf,VL Gothic"
IDC_INTRO, IDC_UNZIP, IDC_CLOSE, IDC_HELP = 101, 1, 2, 104
# The introduction names the file when its name (".exe" included) has at most 24
# characters; a longer name gives way to the words for "this self-extractor file".
LONGEST_SHOWN_NAME = "ABCDEFGHIJKLMNOPQRST"
CAPITALS_NAME = "ABCDEFGHIJKLMNOPQRSTUVWX"

cases = {}


def case(function):
    cases[function.__name__] = function
    return function


def language(code):
    """A language's texts by index and its dialog texts by (dialog, id or "caption");
    English from the sources the stub is built from."""
    if code == "en":
        texts = mc.read_messages(os.path.join(ui.root, "resources", "messages.txt"))
        dialogs = mc.read_dialogs(os.path.join(ui.root, "resources", "dialogs.txt"))
        items = {(name, item["id"]): item["text"]
                 for name, d in dialogs.items() for item in d["items"]}
        items[("password", "caption")] = dialogs["password"]["caption"]
        return texts, items
    path = os.path.join(ui.root, "resources", "languages", code + ".txt")
    texts, items, dialog = {}, {}, None
    for where, line in mc.read_lines(path):
        if line[:1].isdigit():
            index, text = mc.read_message_line(where, line)
            texts[index] = text
            continue
        words = shlex.split(line, comments=True)
        if words and words[0] == "dialog":
            dialog = words[1]
        elif words and words[0] == "item":
            items[(dialog, int(words[1]))] = mc.unescape(words[2], where)
        elif words and words[0] == "caption":
            items[(dialog, "caption")] = mc.unescape(words[1], where)
    return texts, items


def start(sfx, switch=""):
    return ['start "%s"%s' % (ui.windows_path(sfx), " " + switch if switch else ""),
            ui.wait_main(sfx)]


def close():
    return ["press %d" % IDC_CLOSE, "wait-exit"]


def sample_zip(case_):
    source = case_.tree("src", {"readme.txt": b"Release notes\r\n"})
    return case_.zip("plain", source, ["readme.txt"])


def sample(case_):
    return case_.sfx("setup", sample_zip(case_))


@case
def locale_and_switch(case_):
    """Wine started in German, Japanese and Russian: the main dialog (its introduction
    and Unzip button) and the Help box are in that language. In the German session
    /LANG=fr shows French and /LANG=xx English."""
    setup = sample(case_)
    name = os.path.basename(setup)
    looks = (start(setup) + ["read-control %d" % IDC_INTRO, "read-control %d" % IDC_UNZIP,
                             "press %d" % IDC_HELP, "wait-box", "press 1", ui.wait_main(setup)]
             + close())
    for locale, code in (("de_DE.UTF-8", "de"), ("ja_JP.UTF-8", "ja"), ("ru_RU.UTF-8", "ru")):
        scripts = [looks]
        shown_codes = [code]
        if code == "de":
            for switch, switched in (("/LANG=fr", "fr"), ("/LANG=xx", "en")):
                scripts.append(start(setup, switch) + ["read-control %d" % IDC_INTRO] + close())
                shown_codes.append(switched)
        transcripts = case_.drive_all(scripts, locale=locale)
        for number, (transcript, shown_code) in enumerate(zip(transcripts, shown_codes)):
            texts, items = language(shown_code)
            expected = [ui.main_window(setup),
                        "control %d: %s" % (IDC_INTRO, ui.shown(texts[22].replace("%s", name)))]
            if number == 0:
                # The box's buttons are Wine's, in Wine's language: only its text is ours.
                help_text = ": %s -> " % ui.shown(texts[38].replace("%s", name))
                boxes = [line for line in transcript if line.startswith("box ")]
                ui.check(len(boxes) == 1 and help_text in boxes[0]
                         and boxes[0].startswith("box [%s] none " % ui.CAPTION),
                         "%s: the Help box is not in %s: %s" % (locale, shown_code, boxes))
                transcript = [line for line in transcript if not line.startswith("box ")]
                expected += ["control %d: %s" % (IDC_UNZIP, ui.shown(items[("main", 1)])),
                             "pressed *", ui.main_window(setup)]
            case_.expect(transcript, expected + ["pressed *", "exit 1"])


def layout_at(case_, dpi):
    plain = sample_zip(case_)
    setup = case_.sfx("setup", plain)
    capitals = case_.sfx(CAPITALS_NAME, plain)
    out = case_.folder("out")
    longest = case_.sfx(LONGEST_SHOWN_NAME, plain, "--overwrite", "--folder", ui.windows_path(out))
    locked = case_.sfx("locked", ui.encrypted_zip(case_.path("locked.zip"), b"secret", ui.SECRET))
    check_layout = "check-layout " + LAYOUT_FONT
    runs = []  # (language, driver script, expected transcript)
    for code in CODES:
        texts, items = language(code)
        switch = "/LANG=" + code
        for sfx in (setup, capitals):
            runs.append((code, start(sfx, switch) + [check_layout] + close(),
                         [ui.main_window(sfx), "layout: *", "pressed *", "exit 1"]))
        # After a run the status line holds its result.
        result = "box [%s] none ok: %s -> *" % (ui.CAPTION, ui.shown(texts[21].replace("%d", "1")))
        runs.append((code, start(longest, switch) + [
            check_layout, "press %d" % IDC_UNZIP, "wait-box", "press 1", ui.wait_main(longest),
            check_layout] + close(), [
            ui.main_window(longest), "layout: *", "pressed *", result, ui.main_window(longest),
            "layout: *", "pressed *", "exit 0"]))
        password = 'wait-window caption="%s"' % items[("password", "caption")].replace('"', '\\"')
        runs.append((code, start(locked, switch) + [
            "press %d" % IDC_UNZIP, password, check_layout, "press 2", ui.wait_main(locked)] +
            close(), [
            ui.main_window(locked), "pressed *", "window [%s]" % items[("password", "caption")],
            "layout: *", "pressed *", ui.main_window(locked), "pressed *", "exit 1"]))
    before, after = ui.at_dpi(dpi)
    before = before + ['@reg add %s /t REG_MULTI_SZ /d "%s" /f >nul' % (FONT_LINK, LINKED_FONTS)]
    after = ['@reg delete %s /f >nul' % FONT_LINK] + after
    transcripts = case_.drive_all([script for _, script, _ in runs], before, after)
    for (code, _, wanted), transcript in zip(runs, transcripts):
        ui.check(transcript[:1] == wanted[:1],
                 "%s: %s\nWine said:\n%s" % (code, transcript, case_.stderr[-3000:]))
        case_.expect(transcript, wanted)


@case
def layout_96dpi(case_):
    """Every language's main and password dialogs at 96 DPI."""
    layout_at(case_, 96)


@case
def layout_144dpi(case_):
    """The same at 144 DPI, where the stub, DPI-aware, draws its dialogs half as large
    again."""
    layout_at(case_, 144)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("name", nargs="?")
    for option in ("--stub", "--driver", "--mksfx", "--work"):
        parser.add_argument(option)
    args = parser.parse_args()
    if args.list:
        print("\n".join(cases))
        return 0
    status = wine_prerequisites.check(args.stub, (args.driver,))
    if status:
        return status
    args.work = os.path.join(args.work, args.name)
    try:
        cases[args.name](ui.Case(args))
    except ui.Failure as failure:
        print("failed: %s" % failure)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
