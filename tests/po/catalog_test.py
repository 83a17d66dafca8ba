#!/usr/bin/env python3
"""The catalogues po/*.po against the string list base/StringList.inc: the template is
up to date, every catalogue translates every string, keeps its placeholders and fits
where its text is shown. Standard library and msgfmt only."""

import os
import re
import sys
import unicodedata
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "po"))
import catalog  # noqa: E402

PLACEHOLDER = re.compile(r"%[1-9]")


def columns(text):
    return sum(0 if unicodedata.combining(c) else
               2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def edges(text):
    """The blanks and line breaks at either end, which the program relies on."""
    return re.match(r"^\s*", text).group(0), re.search(r"\s*$", text).group(0)


class Catalogues(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.entries = catalog.read_string_list()
        cls.texts = {}
        for language in catalog.LANGUAGES:
            path = os.path.join(catalog.PO_DIR, language.code + ".po")
            # msgfmt --check: syntax, header, and no entry it refuses.
            cls.texts[language.code] = catalog.translations(cls.entries, path)

    def test_template_is_made_from_the_list(self):
        with open(os.path.join(catalog.PO_DIR, "quellwind.pot"), encoding="utf-8") as f:
            committed = f.read()
        self.assertEqual(committed, catalog.make_pot(self.entries),
                         "po/quellwind.pot is out of date: run po/update")

    def test_the_list_is_plain_and_unique(self):
        names = [e.name for e in self.entries]
        numbers = [e.number for e in self.entries]
        self.assertEqual(len(names), len(set(names)), "a name twice")
        self.assertEqual(len(numbers), len(set(numbers)), "an id twice")
        for e in self.entries:
            # English goes into the Windows resources and the terminal as it is.
            self.assertTrue(e.text.isascii(), e.name)
            self.assertTrue(0 < e.number < 65536, e.name)

    def test_every_language_has_a_catalogue(self):
        found = sorted(os.path.splitext(n)[0] for n in os.listdir(catalog.PO_DIR)
                       if n.endswith(".po"))
        self.assertEqual(found, sorted(l.code for l in catalog.LANGUAGES))

    def test_every_catalogue_translates_every_string(self):
        for code, texts in self.texts.items():
            missing = [e.name for e in self.entries if e.name not in texts]
            self.assertEqual(missing, [], "%s.po lacks these (or has them fuzzy): run po/update "
                             "and translate them" % code)

    def test_translations_keep_placeholders_and_edges(self):
        for code, texts in self.texts.items():
            for e in self.entries:
                text = texts.get(e.name)
                if text is None:
                    continue
                self.assertEqual(sorted(PLACEHOLDER.findall(text)),
                                 sorted(PLACEHOLDER.findall(e.text)),
                                 "%s %s: placeholders %r" % (code, e.name, text))
                self.assertEqual(edges(text), edges(e.text), "%s %s: %r" % (code, e.name, text))
                for c in text:
                    self.assertFalse(unicodedata.category(c) == "Cc" and c != "\n",
                                     "%s %s: control character" % (code, e.name))

    def test_windows_texts_fit_the_languages_code_page(self):
        # Quellwind.exe shows its texts through the ANSI calls: a character outside
        # the code page of the language would show as '?'.
        for language in catalog.LANGUAGES:
            for e in self.entries:
                text = self.texts[language.code].get(e.name)
                if e.linux_only or text is None:
                    continue
                try:
                    text.encode("cp%d" % language.code_page)
                except UnicodeEncodeError as error:
                    self.fail("%s %s: %r is not in code page %d" %
                              (language.code, e.name, text[error.start], language.code_page))

    def test_help_fits_eighty_columns_and_names_every_option(self):
        english = next(e for e in self.entries if e.name == "IDS_HELP").text
        options = set(re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*)", english))
        statuses = re.findall(r"^  (\d+) ", english, re.M)
        for code, texts in self.texts.items():
            text = texts.get("IDS_HELP", english)
            for line in text.split("\n"):
                self.assertLessEqual(columns(line), 79, "%s: %r" % (code, line))
            for option in options:
                self.assertIn(option, text, "%s --help lacks %s" % (code, option))
            self.assertEqual(re.findall(r"^  (\d+) ", text, re.M), statuses, code)

    def test_question_choices_and_answers_agree(self):
        for code, texts in self.texts.items():
            choices = texts.get("IDS_QUESTION_CHOICES", "[y/N]")
            match = re.fullmatch(r"\[(\w)/(\w)\]", choices)
            self.assertTrue(match, "%s: %r" % (code, choices))
            yes_words = texts.get("IDS_YES_WORDS", "y yes").split()
            self.assertEqual(yes_words, [w.lower() for w in yes_words], code)
            self.assertEqual(match.group(1).lower(), yes_words[0], code)
            self.assertEqual(match.group(2).lower(), texts.get("IDS_NO_ANSWER", "n"), code)
            self.assertEqual(len(texts.get("IDS_DECIMAL_POINT", ".")), 1, code)

    def test_the_name_stays(self):
        # Also the agent name the program gives servers.
        for code, texts in self.texts.items():
            self.assertEqual(texts.get("IDS_APP_TITLE", "Quellwind"), "Quellwind", code)


if __name__ == "__main__":
    unittest.main(verbosity=2)
