#pragma once

#include <windows.h>

namespace qw {

// What every window of the program does to its frame: the program's icon, small and
// large, in its caption and task bar button.
void setProgramIcons(HWND window);

// There is no owner window to centre on: the window goes to the middle of the work
// area, where the player is looking.
void centreOnWorkArea(HWND window);

}  // namespace qw
