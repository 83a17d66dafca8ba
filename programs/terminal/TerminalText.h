#pragma once

#include <cstddef>
#include <string>

// UTF-8 text on a terminal: the texts are UTF-8 in every language, and file names
// from the index may be any bytes.
namespace qw::term {

// The columns `text` takes: one per character, two for the wide East Asian ones,
// none for combining marks. A byte that is no part of valid UTF-8 counts one.
std::size_t displayWidth(const std::string& text);

// One screen line of at most `columns` - 1 columns (the last one stays free, so the
// cursor never wraps), cut between characters. Control characters and bytes that are
// no part of valid UTF-8 show as '?': they would move the cursor or spoil the redraw.
std::string fitToColumns(const std::string& text, std::size_t columns);

// `text` padded with blanks to `columns` columns.
std::string padToColumns(const std::string& text, std::size_t columns);

// Lower case of the letters a yes-answer may hold (Latin and Cyrillic); other
// characters stay as they are.
std::string lowerCase(const std::string& text);

}  // namespace qw::term
