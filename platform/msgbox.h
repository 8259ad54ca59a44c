// Modal message boxes, with a test hook that answers them instead.
#pragma once

#include "platform/afx.h"

#include <functional>
#include <string>

// Shows `text` in a modal box with an OK button (and the exclamation icon for
// MB_ICONEXCLAMATION); returns IDOK once the user has closed it. With MB_YESNO
// it has Yes and No buttons instead and returns IDYES or IDNO (No when the box
// is closed otherwise).
int AfxMessageBox(const std::string& text, UINT type = MB_OK);

namespace platform {

// Tests: every message box goes to `handler` (text, flags) instead of the
// screen; its result is the box's result. An empty handler restores real boxes.
using MessageBoxHandler = std::function<int(const std::string&, UINT)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

} // namespace platform
