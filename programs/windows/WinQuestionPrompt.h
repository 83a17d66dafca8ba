#pragma once

#include "app/UpdateServices.h"

namespace qw {

// The run's one question as a Windows message box: Yes and No, the exclamation icon.
class WinQuestionPrompt : public QuestionPrompt {
  public:
    bool askYesNo(const std::string& text, const std::string& caption) override;
};

// Why an update or a file was refused: a message box with OK and the error icon,
// captioned with the application title.
void showErrorBox(const std::string& text);

}  // namespace qw
