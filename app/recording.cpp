// Recording received frames to a log file: the File menu's commands and the
// indicator that shows the file and how many frames it holds.
#include "app/quillmotedlg.h"

#include "platform/filedialog.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/viewwindow.h"
#include "res/resource.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <optional>
#include <string_view>

namespace {

const std::vector<std::string> kFilters = {"candump log (*.log)", "Vector ASC (*.asc)"};
// Which frames a recording keeps: the filter language of the monitor and the
// trace, empty for every frame. Kept from one recording to the next.
constexpr const char* kFilterKey = "Filter";

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The format a file name's own extension names, in any case: the tools that
// read these files choose their reader by it. Nothing for any other name.
std::optional<record::LogFormat> FormatNamedBy(const std::string& name)
{
    for (const record::LogFormat format : {record::LogFormat::Candump, record::LogFormat::Asc}) {
        const std::string_view ext = record::Extension(format);
        if (name.size() <= ext.size())
            continue; // ".log" alone is a hidden file's whole name, not an extension
        const std::string_view tail = std::string_view(name).substr(name.size() - ext.size());
        if (std::equal(tail.begin(), tail.end(), ext.begin(), ext.end(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            return format;
    }
    return std::nullopt;
}

// A name of its own for each recording, from the local time the dialog opens:
// "quillmote-2027-01-04_10-15-00.log", sorting as the recordings were made.
std::string ProposedName(record::LogFormat format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stem[40];
    std::strftime(stem, sizeof stem, "quillmote-%Y-%m-%d_%H-%M-%S", &local);
    return stem + std::string(record::Extension(format));
}

std::string InterfaceName()
{
    return std::string(
        record::CandumpInterface(platform::GetProfileString(record::kInterfaceSection, record::kInterfaceKey, "can0")));
}

// Thousands apart, so that a count that changes four times a second stays readable.
std::string Grouped(uint64_t n)
{
    const std::string digits = std::to_string(n);
    std::string grouped;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        if (k > 0 && (digits.size() - k) % 3 == 0)
            grouped += ',';
        grouped += digits[k];
    }
    return grouped;
}

} // namespace

void CQuillmoteDlg::OnRecordToFile()
{
    if (IsRecording())
        return;
    platform::SaveFileExtra only;
    only.label = "&Only identifiers:";
    only.text = platform::GetProfileString(record::kInterfaceSection, kFilterKey, "");
    only.hint = "every frame; or e.g. 100-10F, 7DF !7E0 18DAF1xx";
    only.toolTip = std::string("Record only these identifiers. ") + frame::kIdFilterHelp + " Empty: every frame.";
    const auto choice = platform::AskSaveFileName(this, "Record to File", kFilters, 0, &only,
                                                  platform::GetProfileString("Recording", "Folder", ""),
                                                  ProposedName(record::LogFormat::Candump));
    if (!choice || choice->path.empty())
        return;
    if (choice->extra) {
        frame::IdFilterError error;
        if (!frame::IdFilter::Parse(*choice->extra, &error)) {
            AfxMessageBox("Not recording: the identifiers \"" + *choice->extra + "\" cannot be read. " +
                              error.Message() + ".",
                          MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        platform::WriteProfileString(record::kInterfaceSection, kFilterKey, *choice->extra);
    }
    std::string path = choice->path;
    // The next recording most often goes beside this one.
    if (const std::size_t slash = path.find_last_of('/'); slash != std::string::npos)
        platform::WriteProfileString("Recording", "Folder", slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = BaseName(path);
    // The extension typed decides, so that the file holds what its name says;
    // the name filter only when no known one was typed.
    const record::LogFormat format =
        FormatNamedBy(name).value_or(choice->filter == 1 ? record::LogFormat::Asc : record::LogFormat::Candump);
    // A name typed without an extension gets the chosen format's.
    if (name.find('.') == std::string::npos)
        path += record::Extension(format);
    StartRecording(path, format);
}

bool CQuillmoteDlg::StartRecording(const std::string& path, record::LogFormat format)
{
    if (IsRecording())
        return false;
    record::Recorder::Options options;
    options.path = path;
    options.format = format;
    options.interfaceName = InterfaceName();
    const std::string only = platform::GetProfileString(record::kInterfaceSection, kFilterKey, "");
    frame::IdFilterError filterError;
    std::optional<frame::IdFilter> ids = frame::IdFilter::Parse(only, &filterError);
    if (!ids) {
        AfxMessageBox("Cannot record to " + path + ": the identifiers \"" + only + "\" cannot be read. " +
                          filterError.Message() + ".",
                      MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    options.filter = std::move(*ids);
    auto recorder = std::make_unique<record::Recorder>(options);
    std::string error;
    if (!recorder->Start(&error)) {
        AfxMessageBox("Cannot record to " + path + ": " + error, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    m_recorder = std::move(recorder);
    m_recordName = BaseName(path);
    record::Recorder* const r = m_recorder.get();
    m_recordListener = AddFrameListener([r](const frame::CanFrame& f) { r->Push(f); });
    EnableMenuItem(ID_FILE_RECORD, false);
    EnableMenuItem(ID_FILE_STOP_RECORDING, true);
    SetTimer(kRecordTimerId, kRecordTimerMs);
    UpdateRecordingIndicator();
    return true;
}

void CQuillmoteDlg::OnStopRecording()
{
    if (!IsRecording())
        return;
    RemoveFrameListener(m_recordListener);
    m_recordListener = 0;
    m_recorder->Stop();
    KillTimer(kRecordTimerId);
    UpdateRecordingIndicator(); // the final count, while the recorder is still there
    m_recorder.reset();
    EnableMenuItem(ID_FILE_RECORD, true);
    EnableMenuItem(ID_FILE_STOP_RECORDING, false);
}

void CQuillmoteDlg::CheckRecording()
{
    if (!IsRecording())
        return;
    if (m_recorder->Failed()) {
        // The writer has ended on its own; joining it is quick.
        m_recorder->Stop();
        const std::string reason = m_recorder->FailureReason();
        const uint64_t kept = m_recorder->FramesWritten();
        const bool removed = m_recorder->FileRemoved();
        const std::string name = m_recordName;
        const std::string frames = Grouped(kept) + (kept == 1 ? " frame" : " frames");
        // Stopped before the box, whose event loop goes on ticking this timer.
        OnStopRecording();
        AfxMessageBox("Recording to " + name + " stopped: " + reason +
                          (removed ? ", with the " + frames + " written to it."
                                   : ". The file keeps the " + frames + " written before."),
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    UpdateRecordingIndicator();
}

void CQuillmoteDlg::UpdateRecordingIndicator()
{
    if (!m_recordIndicator || !m_recorder)
        return;
    const uint64_t n = m_recorder->FramesWritten();
    const bool running = !m_recorder->Failed() && m_recordListener != 0;
    // Three short lines: the spot beside the send row is narrow.
    std::string name = m_recordName;
    if (name.size() > 15)
        name = name.substr(0, 5) + "..." + name.substr(name.size() - 7);
    // A filter kept from an earlier recording must not go unnoticed.
    const char* const filtered = m_recorder->GetOptions().filter.MatchesAll() ? "" : " (filtered)";
    m_recordIndicator->SetWindowText(std::string(running ? "Recording" : "Recorded") + filtered + "\n" + name + "\n" +
                                     Grouped(n) + (n == 1 ? " frame" : " frames"));
    // The windows beside this one show it too, while it runs.
    platform::SetRecordingMark(running ? QStringLiteral("\u25CF REC %1").arg(QString::fromStdString(m_recordName))
                                       : QString(),
                               running ? QString::fromStdString("Recording to " + m_recorder->GetOptions().path + ": " +
                                                                Grouped(n) + (n == 1 ? " frame" : " frames") + filtered)
                                       : QString());
    if (!m_recordIndicator->IsWindowVisible())
        m_recordIndicator->ShowWindow(SW_SHOWNORMAL);
}
