// Fuzz target of the reply path: arbitrary adapter output, cut into chunks as the
// receive thread reads them, goes through the receive buffer into the reply
// handler of a real main window (offscreen and hidden, no port: a recovery it
// starts shows its messages to a handler that answers them).
//
// Input layout:
//   byte 0        bits 0-3: k, the number of chunk-size bytes that follow
//                 bit 4: "Sort" ticked; bit 5: filter limits 100..5FF instead of all
//   bytes 1..k    chunk sizes, used in turn: 1 + b % 100 (none: 100-byte chunks)
//   the rest      the bytes the adapter sent
//
// Besides the sanitizers, checks of what must hold: after every notification no
// complete line left in the buffer and its index in range, and the frames heard
// by a frame listener exactly those of the lines the handler took that the frame
// parser accepts, in order, each one a valid frame that gives its line back
// when encoded (case aside, and for a remote frame without the data digits it
// may carry); after every input the row table contiguous with
// unique identifiers (ascending when sorted), within the filter limits, and the
// list in step with it.
#include "app/quillmotedlg.h"
#include "frame/canframe.h"
#include "platform/msgbox.h"
#include "res/resource.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMaxChunk = 100; // what the receive thread reads at most
CQuillmoteDlg* g_dlg = nullptr;

[[noreturn]] void Fail(const char* what, int detail = 0)
{
    std::fprintf(stderr, "rx_fuzz: %s (%d)\n", what, detail);
    std::abort();
}

// Recoveries run between notifications, as the UI loop runs them, this many
// times per input; later ones wait for the end of the input (the handler posts
// no second while one is pending). Each opens the settings store twice: run
// after every notification, a stream of refusals would cost nearly all the
// time and add no new paths.
constexpr int kRecoveriesBetween = 4;

// What the frame listener heard during one notification.
std::vector<frame::CanFrame> g_heard;

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The line a frame encodes back to: a remote record's data digits (between its
// length digit and the time stamp) are not part of the frame.
std::string Encodable(std::string_view line, const frame::CanFrame& f)
{
    if (!f.remote)
        return Upper(std::string(line));
    const std::size_t lengthEnd = (f.extended ? 10 : 5);
    const std::size_t tail = (f.hasTimeStamp ? 4 : 0) + 1;
    return Upper(std::string(line.substr(0, lengthEnd)) + std::string(line.substr(line.size() - tail)));
}

// The frame parser on one line the handler takes, as the handler reads it: a
// frame it accepts must be a valid one that encodes back to the line.
bool ParsedFrame(std::string_view line, frame::CanFrame& f)
{
    if (frame::ParseFrame(line, f, g_dlg->StampsAsked()) != frame::FrameError::None)
        return false;
    if (f.length > frame::kMaxLength)
        Fail("parsed frame longer than 8", f.length);
    if (f.id > (f.extended ? frame::kMaxExtendedId : frame::kMaxStandardId))
        Fail("parsed identifier out of range", static_cast<int>(f.id));
    if (f.DataSize() != (f.remote ? 0 : f.length))
        Fail("parsed data size differs from the length", f.DataSize());
    for (int j = f.DataSize(); j < frame::kMaxLength; ++j)
        if (f.data[j] != 0)
            Fail("parsed data past the length", j);
    if (frame::EncodeFrame(f) != Encodable(line, f))
        Fail("parsed frame does not encode back to its line", static_cast<int>(line.size()));
    return true;
}

// One read of the receive thread: its append, overflow and jam rule, then the
// synchronous notification. The handler takes every complete line of the
// buffer as it is before the notification; those the parser accepts must be
// what the listener hears, in order.
void Deliver(const uint8_t* bytes, int d)
{
    if (!StoreRxChunk(bytes, d))
        return;
    std::vector<frame::CanFrame> expected;
    const std::string_view held(reinterpret_cast<const char*>(g_rxBuffer), static_cast<std::size_t>(g_rxLast + 1));
    std::size_t start = 0;
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (held[i] != 13 && held[i] != 7)
            continue;
        frame::CanFrame f;
        if (ParsedFrame(held.substr(start, i + 1 - start), f))
            expected.push_back(f);
        start = i + 1;
    }
    g_heard.clear();
    g_dlg->OnCmdMsg(ID_RX_DATA);
    if (g_heard.size() != expected.size())
        Fail("frames heard differ in number from the frames taken", static_cast<int>(g_heard.size()));
    for (std::size_t k = 0; k < expected.size(); ++k)
        if (frame::EncodeFrame(g_heard[k]) != frame::EncodeFrame(expected[k]))
            Fail("a frame heard differs from the frame taken", static_cast<int>(k));
}

// After every notification.
void CheckBuffer()
{
    if (g_rxLast < -1 || g_rxLast > kRxBufferSize - 2)
        Fail("receive buffer index out of range", g_rxLast);
    if (std::any_of(g_rxBuffer, g_rxBuffer + (g_rxLast + 1), [](unsigned char c) { return c == 13 || c == 7; }))
        Fail("a complete line was left in the receive buffer", g_rxLast);
}

// After every input (reading the list back costs more than a notification).
void CheckTable(bool sorted)
{
    CQuillmoteDlg& w = *g_dlg;
    int used = 0;
    while (used < kRowCount && w.m_rows[used].id != -1)
        ++used;
    for (int i = used; i < kRowCount; ++i)
        if (w.m_rows[i].id != -1 || w.m_rows[i].count != 0)
            Fail("a used row after a free one", i);
    if (w.m_list.GetItemCount() != used)
        Fail("list items and used rows differ", w.m_list.GetItemCount());
    for (int i = 0; i < used; ++i) {
        const CanRow& row = w.m_rows[i];
        if (row.id < 0 || row.id > 0xFFF)
            Fail("row identifier out of range", row.id);
        if (row.id < w.m_filterLow || row.id > w.m_filterHigh)
            Fail("row for a filtered identifier", row.id);
        for (int j = 0; j < i; ++j)
            if (w.m_rows[j].id == row.id || (sorted && w.m_rows[j].id > row.id))
                Fail(sorted ? "rows not unique and ascending" : "two rows for one identifier", row.id);
        // "x used" shows the count once a frame with data came; before that nothing.
        const std::string expected = row.count > 0 ? std::to_string(row.count) : std::string();
        if (row.count < 0 || w.m_list.GetItemText(i, 11) != expected)
            Fail("count cell differs from the row's count", i);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A private settings store: nothing read from or written to the user's.
    static char config[] = "/tmp/quillmote-fuzz-XXXXXX";
    if (!mkdtemp(config))
        Fail("no temporary folder");
    setenv("XDG_CONFIG_HOME", config, 1);

    static int argc = 1;
    static char name[] = "rx_fuzz";
    static char* argv[] = {name, nullptr};
    // Never destroyed: libFuzzer ends with exit(), when Qt's own statics may be gone already.
    new QApplication(argc, argv);

    platform::SetMessageBoxHandler([](const std::string&, UINT) { return IDOK; });
    CDialog::SetModalHandler([](CDialog& d) { d.EndDialog(IDCANCEL); });

    g_dlg = new CQuillmoteDlg;
    if (!g_dlg->Create())
        Fail("main window not created");
    g_dlg->m_portNum = 0; // no device: a recovery fails with its messages
    g_dlg->AddFrameListener([](const frame::CanFrame& f) { g_heard.push_back(f); });
    // Hidden: the handler does the same, but no input pays for Qt repainting the
    // table, which would cost many times the path under test.
    g_dlg->GetSafeHwnd()->hide();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    CQuillmoteDlg& w = *g_dlg;
    const uint8_t settings = data[0];
    const std::size_t k = std::min<std::size_t>(settings & 0x0F, size - 1);
    const uint8_t* sizes = data + 1;
    const uint8_t* p = data + 1 + k;
    std::size_t left = size - 1 - k;
    const bool sorted = (settings & 0x10) != 0;

    // Each input starts from a cleared table and an empty buffer, so a finding replays alone.
    w.OnClearAll();
    g_rxLast = -1;
    w.m_errorCount = 0;
    w.m_sortCheck.SetCheck(sorted ? 1 : 0);
    w.m_filterLow = (settings & 0x20) ? 0x100 : 0;
    w.m_filterHigh = (settings & 0x20) ? 0x5FF : 0xFFFF;

    std::size_t turn = 0;
    int recoveries = 0;
    while (left > 0) {
        const std::size_t want = k ? 1 + sizes[turn++ % k] % kMaxChunk : kMaxChunk;
        const std::size_t n = std::min(want, left);
        Deliver(p, static_cast<int>(n));
        CheckBuffer();
        // More than three refusals in a row: the handler has posted a recovery.
        if (w.m_errorCount > 3 && recoveries < kRecoveriesBetween) {
            ++recoveries;
            QCoreApplication::processEvents();
        }
        p += n;
        left -= n;
    }
    QCoreApplication::processEvents(); // a recovery still pending
    CheckBuffer();
    CheckTable(sorted);
    // Gives back what the input made (rows, cell texts), so that each input
    // frees all it allocates and libFuzzer need not look for leaks after it.
    w.OnClearAll();
    QCoreApplication::processEvents();
    return 0;
}
