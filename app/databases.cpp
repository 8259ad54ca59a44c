// CAN databases: the File menu's commands, and the files kept in the settings
// read again at start.
#include "app/quillmotedlg.h"

#include "dbc/reader.h"
#include "platform/filedialog.h"
#include "platform/msgbox.h"
#include "platform/openfiles.h"
#include "platform/profile.h"
#include "plot/signalexport.h"
#include "res/resource.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

constexpr const char* kSection = "Database";
constexpr const char* kFiles = "Files"; // the paths, one a line

// Splits the one stored string at its newlines and skips blank lines. "a.dbc\nb.dbc\n" gives two
// paths, and a missing entry gives an empty list.
std::vector<std::string> KeptFiles()
{
    std::vector<std::string> paths;
    std::istringstream lines(platform::GetProfileString(kSection, kFiles, ""));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            paths.push_back(line);
    return paths;
}

// The databases that did not load, said in one message however many they are;
// `loaded` (what did load, if anything) follows in the same box.
void SayNotLoaded(const std::vector<std::string>& errors, const std::string& loaded = {})
{
    if (errors.empty())
        return;
    std::string text;
    if (errors.size() == 1) {
        text = "Cannot load the database:\n" + errors[0];
    } else {
        constexpr std::size_t kShown = 10; // a box that still fits on the screen
        text = "Cannot load " + std::to_string(errors.size()) + " databases:";
        for (std::size_t i = 0; i < errors.size() && i < kShown; ++i)
            text += "\n" + errors[i];
        if (errors.size() > kShown)
            text += "\n... and " + std::to_string(errors.size() - kShown) + " more.";
    }
    if (!loaded.empty())
        text += "\n\n" + loaded;
    AfxMessageBox(text, MB_ICONEXCLAMATION);
}

// What File > Open Database... loaded: each file's counts and what its reading
// adjusted or skipped.
std::string LoadedText(const stream::DatabaseSet& set, const std::vector<std::string>& paths)
{
    std::string text;
    for (const auto& d : set.Databases())
        if (std::find(paths.begin(), paths.end(), d->path) != paths.end())
            text += (text.empty() ? "Loaded " : "\n\nLoaded ") + dbc::LoadReport(*d, 30);
    return text;
}

} // namespace

bool CQuillmoteDlg::OpenDatabase(const std::string& path, std::vector<std::string>* errors)
{
    auto database = std::make_shared<dbc::Database>();
    dbc::ReadError error;
    if (!dbc::ReadFile(path, *database, error)) {
        if (errors)
            errors->push_back(error.Text());
        else
            SayNotLoaded({error.Text()});
        return false;
    }
    m_databases.Add(std::move(database));
    return true;
}

void CQuillmoteDlg::OnOpenDatabase()
{
    const std::vector<std::string> paths =
        platform::AskOpenFileNames(this, "Open Database", {"CAN database (*.dbc)", "All files (*)"});
    std::vector<std::string> errors;
    for (const std::string& path : paths)
        OpenDatabase(path, &errors);
    // One box for one choice: what failed, then what loaded.
    const std::string loaded = LoadedText(m_databases, paths);
    if (!errors.empty())
        SayNotLoaded(errors, loaded);
    else if (!loaded.empty())
        AfxMessageBox(loaded, MB_ICONINFORMATION);
    std::string kept;
    for (const auto& d : m_databases.Databases())
        kept += d->path + "\n";
    platform::WriteProfileString(kSection, kFiles, kept);
    EnableMenuItem(ID_FILE_CLOSE_DATABASE, !m_databases.Empty());
}

// Drops all the loaded databases at once, and their stored paths with them, so the next start
// loads none.
void CQuillmoteDlg::OnCloseDatabase()
{
    m_databases.Clear();
    platform::RemoveProfileEntry(kSection, kFiles);
    EnableMenuItem(ID_FILE_CLOSE_DATABASE, false);
}

void CQuillmoteDlg::LoadDatabases()
{
    // A file that no longer reads is said once and then forgotten, so that
    // every later start does not say it again.
    std::string kept;
    std::vector<std::string> errors;
    for (const std::string& path : KeptFiles())
        if (OpenDatabase(path, &errors))
            kept += path + "\n";
    SayNotLoaded(errors);
    if (kept.empty())
        platform::RemoveProfileEntry(kSection, kFiles);
    else
        platform::WriteProfileString(kSection, kFiles, kept);
    EnableMenuItem(ID_FILE_CLOSE_DATABASE, !m_databases.Empty());
}

// Everything that can end the command early, no database or a cancelled dialog, is settled before
// the target file is opened, so giving up there creates no file.
void CQuillmoteDlg::OnExportSignals()
{
    if (m_databases.Empty()) {
        AfxMessageBox("No CAN database is loaded to decode the signals: open one with File > Open Database...",
                      MB_ICONEXCLAMATION);
        return;
    }
    const std::vector<std::string> logs =
        platform::AskOpenFileNames(this, "Export Signals", {"CAN logs (*.log *.asc)", "All files (*)"});
    if (logs.empty())
        return;
    const auto target = platform::AskSaveFileName(this, "Export Signals to CSV", {"CSV (*.csv)"}, 0);
    if (!target || target->path.empty())
        return;
    std::string path = target->path;
    // Looks for a dot only from the last slash on, so that one in a folder name does not count as
    // an extension: "/tmp/a.b/out" becomes "/tmp/a.b/out.csv", while "/tmp/out.txt" stays as it
    // is.
    if (path.find('.', path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/')) == std::string::npos)
        path += ".csv";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        AfxMessageBox("Cannot write " + path, MB_ICONEXCLAMATION);
        return;
    }
    const plot::ExportResult result = plot::ExportSignalsCsvWithProgress(GetSafeHwnd(), logs.front(), m_databases, out);
    // Closed before the result is looked at: closing flushes the last buffered bytes, and a
    // failure there sets the stream state that the final test reads. The file is also no longer
    // open when it is removed.
    out.close();
    if (result.cancelled) {
        std::remove(path.c_str());
    } else if (!result.error.empty()) {
        std::remove(path.c_str());
        AfxMessageBox("Cannot export the signals:\n" + result.error, MB_ICONEXCLAMATION);
    } else if (!out) {
        AfxMessageBox("Cannot write " + path, MB_ICONEXCLAMATION);
    }
}
