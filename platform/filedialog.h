// The file dialog for choosing where to save, with a test hook that answers it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class CWnd;

namespace platform {

struct SaveFileChoice {
    std::string path; // as typed or picked (no extension is added here)
    int filter = 0;   // index of the name filter that was chosen
    // The extra field's text as the user left it; nothing when the dialog had
    // none (or a test's handler gave none).
    std::optional<std::string> extra{};
};

// One more line of text to ask for in the dialog, under the name filters.
struct SaveFileExtra {
    std::string label; // "&Only identifiers:"
    std::string text;  // to begin with
    std::string hint;  // the placeholder text
    std::string toolTip;
};

// A modal "save" file dialog over `parent` with name filters such as
// "candump log (*.log)", filter `selected` chosen at first, and `extra`'s field
// when given, showing `folder` (the dialog's own choice when empty or gone) and
// proposing `name` (none when empty); a name that ends in one filter's
// extension takes the extension of the filter chosen next. It asks before
// replacing a file. nullopt when the user cancels.
std::optional<SaveFileChoice> AskSaveFileName(CWnd* parent, const std::string& title,
                                              const std::vector<std::string>& filters, int selected,
                                              const SaveFileExtra* extra = nullptr, const std::string& folder = {},
                                              const std::string& name = {});

// Tests: AskSaveFileName calls `handler` instead of showing a dialog. An empty
// handler restores the real dialog.
using SaveFileHandler = std::function<std::optional<SaveFileChoice>(
    const std::string& title, const std::vector<std::string>& filters, int selected, const std::string& folder)>;
void SetSaveFileHandler(SaveFileHandler handler);

} // namespace platform
