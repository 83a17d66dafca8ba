#include "programs/windows/WinQuestionPrompt.h"

#include <windows.h>

#include "base/Strings.h"
#include "platform/win32/WideText.h"

namespace qw {

bool WinQuestionPrompt::askYesNo(const std::string& text, const std::string& caption) {
    // No owner window exists; MB_SETFOREGROUND brings the question in front of the
    // window the user started the program from.
    return MessageBoxW(nullptr, win32::toWide(text).c_str(), win32::toWide(caption).c_str(),
                       MB_YESNO | MB_ICONEXCLAMATION | MB_SETFOREGROUND) == IDYES;
}

void showErrorBox(const std::string& text) {
    MessageBoxW(nullptr, win32::toWide(text).c_str(),
                win32::toWide(loadString(IDS_APP_TITLE)).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace qw
