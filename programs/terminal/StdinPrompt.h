#pragma once

#include "app/UpdateServices.h"

namespace qw {

// The question on a terminal or in a script: the caption and the text on standard
// output, the answer as one line from standard input. "y" or "yes", or a yes word of
// the user's language ("tak", "ja", "да", ...), in any letter case, with blanks around
// it, is Yes; anything else, or the end of input, is No.
class StdinPrompt : public QuestionPrompt {
  public:
    bool askYesNo(const std::string& text, const std::string& caption) override;
};

// The question answered on the command line (--yes, --no): shown like a piped answer,
// so logs read the same, and standard input is left alone.
class GivenAnswerPrompt : public QuestionPrompt {
  public:
    explicit GivenAnswerPrompt(bool yes) : yes_(yes) {}
    bool askYesNo(const std::string& text, const std::string& caption) override;

  private:
    bool yes_;
};

// The answer rule on its own, for the tests.
bool isYesAnswer(const std::string& line);

}  // namespace qw
