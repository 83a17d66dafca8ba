#!/usr/bin/env python3
"""The string list (base/StringList.inc) and its gettext catalogues (po/*.po).

English is the source text: the template po/quellwind.pot is made from the list, one
entry per string with the string's name as its context (msgctxt), so two strings with
the same English text can be translated apart. The catalogues are compiled with
msgfmt, which checks them and drops fuzzy entries; the compiled form is read here.

As a program:
  catalog.py pot                      write the template to standard output
  catalog.py tables OUT.cpp PO...     the Linux program's compiled-in tables
Standard library only."""

import os
import re
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STRING_LIST = os.path.join(ROOT, "base", "StringList.inc")
PO_DIR = os.path.join(ROOT, "po")


class Language:
    def __init__(self, code, name, windows_language, code_page):
        self.code = code
        self.name = name
        self.windows_language = windows_language  # the LANG_ constant of winnt.h
        self.code_page = code_page  # the ANSI code page its texts must fit on Windows


# The translations, in the order the programs list them. A new language is a new
# po/CODE.po (msginit from the template) and a line here.
LANGUAGES = [
    Language("pl", "Polish", "LANG_POLISH", 1250),
    Language("de", "German", "LANG_GERMAN", 1252),
    Language("ru", "Russian", "LANG_RUSSIAN", 1251),
]


class Entry:
    def __init__(self, name, number, text, linux_only, note, line):
        self.name = name
        self.number = number
        self.text = text
        self.linux_only = linux_only  # left out of the Windows resources
        self.note = note  # the translators' note: the comment right above
        self.line = line


class ListError(Exception):
    pass


ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\", "'": "'"}


def decode_literals(source, where):
    """The text of one or more adjacent C string literals."""
    text = []
    i = 0
    while i < len(source):
        c = source[i]
        if c.isspace():
            i += 1
            continue
        if c != '"':
            raise ListError("%s: expected a string literal at %r" % (where, source[i:i + 20]))
        i += 1
        while True:
            if i >= len(source):
                raise ListError("%s: unterminated string literal" % where)
            c = source[i]
            if c == '"':
                i += 1
                break
            if c == "\\":
                escape = source[i + 1:i + 2]
                if escape not in ESCAPES:
                    raise ListError("%s: unsupported escape \\%s" % (where, escape))
                text.append(ESCAPES[escape])
                i += 2
                continue
            text.append(c)
            i += 1
    return "".join(text)


def closes(source):
    """Whether the parenthesis that `source` opens is closed, outside string literals."""
    depth, in_string, i = 0, False, 0
    while i < len(source):
        c = source[i]
        if in_string:
            if c == "\\":
                i += 1
            elif c == '"':
                in_string = False
        elif c == '"':
            in_string = True
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                return True
        i += 1
    return False


ENTRY_START = re.compile(r"^(QW_STRING|QW_LINUX_STRING)\(")
ENTRY = re.compile(r"^(QW_STRING|QW_LINUX_STRING)\(\s*(\w+)\s*,\s*(\d+)\s*,(.*)\)\s*$", re.S)


def read_string_list(path=STRING_LIST):
    """Every entry of the list, in list order."""
    entries = []
    note = []
    with open(path, encoding="ascii") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        line = lines[i].strip()
        start = i + 1
        if line.startswith("//"):
            note.append(line[2:].strip())
            i += 1
            continue
        if not ENTRY_START.match(line):
            note = []
            i += 1
            continue
        # An entry may span lines; it ends with the line that closes its parenthesis.
        source = line
        while not closes(source):
            i += 1
            if i >= len(lines):
                raise ListError("line %d: entry does not end" % start)
            source += "\n" + lines[i].strip()
        match = ENTRY.match(source)
        if not match:
            raise ListError("line %d: not QW_STRING(name, id, \"text\")" % start)
        kind, name, number, literals = match.groups()
        text = decode_literals(literals, "line %d" % start)
        entries.append(Entry(name, int(number), text, kind == "QW_LINUX_STRING",
                             " ".join(note), start))
        note = []
        i += 1
    return entries


def po_quote(text):
    return '"%s"' % (text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
                     .replace("\t", "\\t"))


def po_string(keyword, text):
    """`keyword "text"`, split after each line break when the text has several lines."""
    pieces = text.split("\n")
    if len(pieces) <= 2 and (len(pieces) == 1 or pieces[1] == ""):
        return "%s %s\n" % (keyword, po_quote(text))
    out = '%s ""\n' % keyword
    for k, piece in enumerate(pieces):
        last = k == len(pieces) - 1
        if last and piece == "":
            break
        out += po_quote(piece if last else piece + "\n") + "\n"
    return out


def wrap_note(note, width=76):
    words, lines, line = note.split(), [], ""
    for word in words:
        if line and len(line) + 1 + len(word) > width:
            lines.append(line)
            line = word
        else:
            line = word if not line else line + " " + word
    if line:
        lines.append(line)
    return lines


POT_HEADER = """\
# Texts of Quellwind, the updater of a Painkiller mod.
# Made from base/StringList.inc by po/update; do not edit. The context of each
# entry is the name of its string. %1..%9 are replaced by the program and must
# stay in every translation.
#
#, fuzzy
msgid ""
msgstr ""
"Project-Id-Version: quellwind\\n"
"Report-Msgid-Bugs-To: \\n"
"PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\\n"
"Last-Translator: FULL NAME <EMAIL@ADDRESS>\\n"
"Language-Team: LANGUAGE <LL@li.org>\\n"
"Language: \\n"
"MIME-Version: 1.0\\n"
"Content-Type: text/plain; charset=UTF-8\\n"
"Content-Transfer-Encoding: 8bit\\n"
"""


def make_pot(entries):
    out = POT_HEADER
    for e in entries:
        out += "\n"
        for line in wrap_note(e.note):
            out += "#. %s\n" % line
        out += "#: base/StringList.inc:%d\n" % e.line
        out += "msgctxt %s\n" % po_quote(e.name)
        out += po_string("msgid", e.text)
        out += 'msgstr ""\n'
    return out


def read_mo(data):
    """The translations of a compiled catalogue: {(context, English): text}."""
    magic = struct.unpack("<I", data[:4])[0]
    order = "<" if magic == 0x950412DE else ">"
    _, count, originals, translations = struct.unpack(order + "4I", data[4:20])
    result = {}
    for k in range(count):
        length, offset = struct.unpack(order + "2I", data[originals + 8 * k:originals + 8 * k + 8])
        original = data[offset:offset + length].decode("utf-8")
        length, offset = struct.unpack(order + "2I",
                                       data[translations + 8 * k:translations + 8 * k + 8])
        translation = data[offset:offset + length].decode("utf-8")
        if original == "":
            continue  # the header
        context, _, english = original.rpartition("\x04")
        result[(context, english)] = translation
    return result


def compile_po(po_path):
    """Checks a catalogue with msgfmt and gives its translations (fuzzy and empty ones
    left out, as msgfmt leaves them out). Raises CalledProcessError with msgfmt's
    complaints when the catalogue is broken."""
    with tempfile.TemporaryDirectory() as scratch:
        mo = os.path.join(scratch, "out.mo")
        subprocess.run(["msgfmt", "--check", "-o", mo, po_path], check=True,
                       capture_output=True, text=True)
        with open(mo, "rb") as f:
            return read_mo(f.read())


def translations(entries, po_path):
    """{string name: translated text} of the entries a catalogue translates."""
    found = compile_po(po_path)
    return {e.name: found[(e.name, e.text)] for e in entries if (e.name, e.text) in found}


def language_of(po_path):
    code = os.path.splitext(os.path.basename(po_path))[0]
    for language in LANGUAGES:
        if language.code == code:
            return language
    raise ListError("%s: no such language in po/catalog.py's LANGUAGES" % po_path)


def cpp_literal(text):
    out = []
    for c in text:
        if c == "\\":
            out.append("\\\\")
        elif c == '"':
            out.append('\\"')
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif ord(c) < 0x20:
            raise ListError("control character in %r" % text)
        else:
            out.append(c)
    return '"%s"' % "".join(out)


def make_tables(entries, po_paths):
    """The C++ source of the Linux program's translation tables (UTF-8)."""
    out = ["// Made by po/catalog.py from the catalogues in po/; do not edit.",
           '#include "platform/posix/PosixTranslations.h"', "", "namespace qw {", "namespace {", ""]
    tables = []
    for path in po_paths:
        language = language_of(path)
        texts = translations(entries, path)
        symbol = "k%sTexts" % language.name
        out.append("const TranslatedText %s[] = {" % symbol)
        for e in entries:
            if e.name in texts:
                out.append("    {%d, %s}," % (e.number, cpp_literal(texts[e.name])))
        out.append("};")
        out.append("")
        tables.append('    {"%s", %s, sizeof %s / sizeof %s[0]},' % (language.code, symbol, symbol,
                                                                      symbol))
    out += ["}  // namespace", "", "const Translation kTranslations[] = {"] + tables + ["};",
            "const std::size_t kTranslationCount = %d;" % len(tables), "", "}  // namespace qw", ""]
    return "\n".join(out)


def write_if_changed(path, text):
    """Leaves an unchanged file alone, so the build does not redo what depends on it."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    if len(argv) == 2 and argv[1] == "pot":
        sys.stdout.write(make_pot(read_string_list()))
        return 0
    if len(argv) >= 3 and argv[1] == "tables":
        write_if_changed(argv[2], make_tables(read_string_list(), argv[3:]))
        return 0
    sys.stderr.write(__doc__)
    return 64


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (ListError, subprocess.CalledProcessError) as error:
        detail = getattr(error, "stderr", "") or ""
        sys.stderr.write("catalog.py: %s\n%s" % (error, detail))
        sys.exit(1)
