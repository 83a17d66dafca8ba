#pragma once

#include "app/UpdateServices.h"

namespace qw {

// The question on a terminal or in a script: the caption and the text on standard
// output, the answer as one line from standard input. "y" or "yes" in any letter case,
// with blanks around it, is Yes; anything else, or the end of input, is No.
class StdinPrompt : public QuestionPrompt {
  public:
    bool askYesNo(const std::string& text, const std::string& caption) override;
};

// The answer rule on its own, for the tests.
bool isYesAnswer(const std::string& line);

}  // namespace qw
