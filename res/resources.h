// The resources as data: dialog templates, menu 129, string 101, icon 128.
#pragma once

#include "platform/cwnd.h"
#include "platform/dlgtemplate.h"

#include <string>

namespace res {

// Template of dialog 100, 102, 103, 105 or 106.
const platform::DialogTemplate& Dialog(int id);
const platform::MenuTemplate& Menu129();
// String table; empty for an unknown id.
std::string LoadString(int id);

// Icon 128, drawn once; also registered for icon controls. Call after the QApplication exists.
HICON AppIcon();
// Icon 128 as a PNG file of the given size (for installing it).
bool SaveAppIconPng(int size, const std::string& path);

} // namespace res
