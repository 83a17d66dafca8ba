#!/usr/bin/env python3
"""The texts of Quellwind.exe in every language, as resource script text.

  make_languages.py OUTPUT_FOLDER PO...

writes into OUTPUT_FOLDER:
  languages.rc   for each language a LANGUAGE block with the string table and the
                 download dialog (DownloadDialog.rc.in), English first; the program's
                 resource script includes it
  strings-en.rc  the English string table alone, for tests that load texts

The texts are stored as Unicode (L"..." with \\x escapes), so the resource script is
plain ASCII and the ANSI calls (LoadStringA, DialogBoxParamA) turn them into the
user's code page. Windows picks the block of the user's UI language and falls back to
English. The Linux program's own texts (QW_LINUX_STRING) are left out.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "po"))
import catalog  # noqa: E402


class Layout:
    """The download dialog's width and its label column, in dialog units; the other
    controls follow from them."""

    def __init__(self, width, label_width):
        self.width = width
        self.label_width = label_width

    def fields(self):
        value_x = 7 + self.label_width + 2
        cancel_x = self.width - 7 - 50
        return {
            "width": self.width,
            "line_width": self.width - 14,
            "label_width": self.label_width,
            "value_x": value_x,
            "time_left_width": self.width - 7 - value_x,
            "rate_width": cancel_x - 3 - value_x,
            "cancel_x": cancel_x,
            "animation_x": (self.width - 192) // 2,
        }


# Each language's dialog is as wide as its longest texts need in the shell dialog
# font, with some room to spare for other renderings of the font: its labels, and
# the time-left line at its longest ("99 min 59 sec (4095.99 MB of 4095.99 MB
# copied)"). tests/win-e2e/DialogLanguagesTest.cpp measures them under Wine.
LAYOUTS = {
    "en": Layout(262, 70),
    "pl": Layout(268, 70),
    "de": Layout(280, 76),
    "ru": Layout(294, 76),
}


def rc_string(text):
    """A wide string literal of the resource compiler, ASCII only."""
    out = []
    escaped = False  # a hex digit right after an escape would join it
    for c in text:
        code = ord(c)
        if c == '"':
            out.append('""')
        elif c == "\\":
            out.append("\\\\")
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif code < 0x20 or code > 0x7E or (escaped and c in "0123456789abcdefABCDEF"):
            if code > 0xFFFF:
                raise catalog.ListError("%r: outside the Basic Multilingual Plane" % c)
            out.append("\\x%04x" % code)
            escaped = True
            continue
        else:
            out.append(c)
        escaped = False
    return 'L"%s"' % "".join(out)


def string_table(entries, texts):
    lines = ["STRINGTABLE", "BEGIN"]
    for e in entries:
        lines.append("    %d, %s" % (e.number, rc_string(texts.get(e.name, e.text))))
    lines.append("END")
    return "\n".join(lines) + "\n"


def language_block(code, windows_language, entries, texts, dialog):
    texts_of = {e.name: texts.get(e.name, e.text) for e in entries}
    fields = dict(LAYOUTS[code].fields())
    for name in ("IDS_APP_TITLE", "IDS_TIME_LEFT_LABEL", "IDS_RATE_LABEL", "IDS_CANCEL"):
        fields[name] = rc_string(texts_of[name])
    return ("\n// %s\nLANGUAGE %s\n%s\n%s" %
            (code, windows_language, string_table(entries, texts), dialog.format(**fields)))


HEADER = ("// Made by programs/windows/res/make_languages.py; do not edit.\n"
          "#include <windows.h>\n#include <commctrl.h>\n")


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 64
    out_dir, po_paths = argv[1], argv[2:]
    entries = [e for e in catalog.read_string_list() if not e.linux_only]
    with open(os.path.join(HERE, "DownloadDialog.rc.in"), encoding="ascii") as f:
        dialog = f.read()
    # English is the fallback: a sublanguage of its own, so that no other language's
    # neutral block catches an English user.
    blocks = [language_block("en", "LANG_ENGLISH, SUBLANG_ENGLISH_US", entries, {}, dialog)]
    for path in po_paths:
        language = catalog.language_of(path)
        if language.code not in LAYOUTS:
            raise catalog.ListError("%s: no dialog layout in make_languages.py" % path)
        blocks.append(language_block(language.code,
                                     "%s, SUBLANG_NEUTRAL" % language.windows_language,
                                     entries, catalog.translations(entries, path), dialog))
    catalog.write_if_changed(os.path.join(out_dir, "languages.rc"), HEADER + "".join(blocks))
    catalog.write_if_changed(
        os.path.join(out_dir, "strings-en.rc"),
        HEADER + "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US\n" + string_table(entries, {}))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except catalog.ListError as error:
        sys.stderr.write("make_languages.py: %s\n" % error)
        sys.exit(1)
    except catalog.subprocess.CalledProcessError as error:
        sys.stderr.write("make_languages.py: %s\n%s" % (error, error.stderr))
        sys.exit(1)
