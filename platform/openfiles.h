// The file dialog for choosing files to open, several at once, with a test
// hook that answers it.
#pragma once

#include <functional>
#include <string>
#include <vector>

class CWnd;

namespace platform {

// A modal "open" dialog over `parent` with name filters such as
// "CAN database (*.dbc)"; only existing files can be chosen. Empty when the
// user cancels.
std::vector<std::string> AskOpenFileNames(CWnd* parent, const std::string& title,
                                          const std::vector<std::string>& filters);

// Tests: AskOpenFileNames calls `handler` instead of showing a dialog. An
// empty handler restores the real dialog.
using OpenFilesHandler =
    std::function<std::vector<std::string>(const std::string& title, const std::vector<std::string>& filters)>;
void SetOpenFilesHandler(OpenFilesHandler handler);

} // namespace platform
