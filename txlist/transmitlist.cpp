#include "txlist/transmitlist.h"

#include "platform/profile.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <set>
#include <thread>

namespace txlist {

namespace {

constexpr const char* kSection = "TransmitList";
// Records of the list unanswered at once before it holds the next: the line
// check keeps the list below the line's rate, this only bounds a slow adapter.
constexpr std::size_t kMaxOutstanding = 64;
// How soon a held list asks again whether it is its turn.
constexpr int kHoldRetryMs = 1;
// The timer wakes the list this much before a due time at most, and the list
// sleeps the rest: Qt's timers count whole milliseconds, and a wake rounded up
// to the next one would make every send up to a millisecond late.
constexpr std::chrono::microseconds kWakeAhead{1500};

MessageHandler& Handler()
{
    static MessageHandler handler;
    return handler;
}

} // namespace

void SetMessageHandler(MessageHandler handler)
{
    Handler() = std::move(handler);
}

void ShowMessage(const std::string& text)
{
    if (Handler()) {
        Handler()(text);
        return;
    }
    // Not modal: the list's or the player's window stays usable, and no event
    // loop runs inside the sending.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quillmote"), QString::fromStdString(text),
                                QMessageBox::Ok, QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void ShowStop(const stream::Transmitter& channel, const std::string& text)
{
    if (!channel.DeviceGone())
        ShowMessage(text);
}

std::string WriteRefusal(const stream::Transmitter& channel)
{
    const std::string blocked = channel.TransmitBlocked();
    return blocked.empty() ? "the serial port did not take a record" : blocked;
}

TransmitList::TransmitList(stream::Transmitter& channel) : m_channel(channel), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] { Tick(); });
    m_writer = m_channel.AddTransmitWriter([this](stream::TransmitAnswer a) { OnAnswer(a); });
}

TransmitList::~TransmitList()
{
    m_channel.RemoveTransmitWriter(m_writer);
}

bool TransmitList::SetRows(std::vector<TxRow> rows)
{
    if (m_running || rows.size() > static_cast<std::size_t>(kMaxRows))
        return false;
    m_rows = std::move(rows);
    m_stats.assign(m_rows.size(), RowStats{});
    m_keys.clear();
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        m_keys.push_back(m_nextKey++);
    m_once.clear();
    PrepareAll(true);
    Changed();
    return true;
}

bool TransmitList::SetRow(int index, const TxRow& row)
{
    if (m_running || index < 0 || index >= static_cast<int>(m_rows.size()))
        return false;
    m_rows[static_cast<std::size_t>(index)] = row;
    m_sendNo[static_cast<std::size_t>(index)] = 0;
    Prepare(static_cast<std::size_t>(index));
    Changed();
    return true;
}

bool TransmitList::SetData(int index, const frame::CanFrame& f)
{
    if (index < 0 || index >= static_cast<int>(m_rows.size()))
        return false;
    frame::CanFrame& now = m_rows[static_cast<std::size_t>(index)].frame;
    // Identifier, kind and length stay: the scheduler's plan and the load check hold.
    if (f.id != now.id || f.extended != now.extended || f.remote != now.remote || f.length != now.length)
        return false;
    now.data = f.data;
    Prepare(static_cast<std::size_t>(index));
    Changed();
    return true;
}

bool TransmitList::Start()
{
    if (m_running)
        return true;
    if (const std::string blocked = m_channel.TransmitBlocked(); !blocked.empty()) {
        m_lastMessage = "The transmit list cannot start: " + blocked + ".";
        ShowMessage(m_lastMessage);
        Changed();
        return false;
    }
    if (const std::string load = LoadRefusal(m_rows, m_channel.SerialBitRate()); !load.empty()) {
        m_lastMessage = load;
        ShowMessage(m_lastMessage);
        Changed();
        return false;
    }
    std::vector<Scheduler::Plan> plans;
    m_scheduled.clear();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        m_stats[i] = RowStats{};
        const TxRow& r = m_rows[i];
        if (!r.enabled || r.periodMs <= 0)
            continue;
        plans.push_back({std::chrono::milliseconds(r.periodMs), r.countLimit});
        m_scheduled.push_back(static_cast<int>(i));
    }
    if (plans.empty()) {
        m_lastMessage = "No row is enabled with a period: nothing to start.";
        ShowMessage(m_lastMessage);
        Changed();
        return false;
    }
    m_refusedInRow = 0;
    m_lastMessage.clear();
    PrepareAll(true); // counters start again with the list
    m_running = true;
    m_scheduler.Start(Scheduler::Clock::now(), std::move(plans));
    Changed();
    Tick(); // the first sends are due at once
    return true;
}

void TransmitList::Stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_scheduler.Stop();
    Arm();
    Changed();
}

void TransmitList::StopWith(const std::string& text)
{
    const bool wasBusy = m_running || !m_once.empty();
    m_running = false;
    m_scheduler.Stop();
    m_once.clear();
    Arm();
    if (wasBusy) {
        m_lastMessage = text;
        ShowStop(m_channel, text);
    }
    Changed();
}

bool TransmitList::SendOnce(const std::vector<int>& rows)
{
    if (const std::string blocked = m_channel.TransmitBlocked(); !blocked.empty()) {
        m_lastMessage = "Nothing was sent: " + blocked + ".";
        ShowMessage(m_lastMessage);
        Changed();
        return false;
    }
    for (const int r : rows) {
        if (r >= 0 && r < static_cast<int>(m_rows.size()))
            m_once.push_back(r);
    }
    Tick();
    return true;
}

void TransmitList::PrepareAll(bool restart)
{
    m_next.resize(m_rows.size());
    m_stale.assign(m_rows.size(), 0);
    m_toPrepare.clear();
    m_sendNo.resize(m_rows.size(), 0);
    m_seed.resize(m_rows.size(), 0);
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (restart) {
            m_sendNo[i] = 0;
            m_seed[i] = m_keys[i] * 0x9E3779B97F4A7C15ull;
        }
        Prepare(i);
    }
}

void TransmitList::PrepareWritten()
{
    for (const std::size_t i : m_toPrepare)
        if (m_stale[i])
            Prepare(i);
    m_toPrepare.clear();
}

void TransmitList::Prepare(std::size_t row)
{
    m_stale[row] = 0;
    const TxRow& r = m_rows[row];
    if ((r.generators.empty() && r.checksums.empty()) || r.frame.remote) {
        m_next[row] = RecordLine(r.frame);
        return;
    }
    frame::CanFrame f = r.frame;
    ApplyGenerators(r.generators, r.checksums, m_sendNo[row], m_seed[row], f.data, f.length);
    m_next[row] = RecordLine(f);
}

bool TransmitList::Write(int row)
{
    const std::size_t i = static_cast<std::size_t>(row);
    if (m_stale[i]) // sent twice in one turn: its next frame was not made yet
        Prepare(i);
    const auto at = Scheduler::Clock::now();
    if (!m_channel.WriteTransmit(m_writer, m_next[i]))
        return false;
    m_outstanding.push_back({m_keys[i], at});
    ++m_stats[i].sent;
    ++m_sendNo[i];
    if ((!m_rows[i].generators.empty() || !m_rows[i].checksums.empty()) && !m_stale[i]) {
        m_stale[i] = 1;
        m_toPrepare.push_back(i);
    }
    return true;
}

void TransmitList::Tick()
{
    if (!m_outstanding.empty() &&
        Scheduler::Clock::now() - m_outstanding.front().at >= std::chrono::milliseconds(kAnswerTimeoutMs)) {
        m_channel.DropTransmits(); // each record given up is heard as Lost
        StopWith("The transmit list has stopped: the adapter did not answer within a second.");
        return;
    }
    if (!m_running && m_once.empty()) {
        Arm();
        return;
    }
    if (const std::string blocked = m_channel.TransmitBlocked(); !blocked.empty()) {
        StopWith((m_running ? "The transmit list has stopped: " : "Nothing was sent: ") + blocked + ".");
        return;
    }
    if (!m_channel.TransmitTurn() || m_outstanding.size() >= kMaxOutstanding) {
        m_timer->start(kHoldRetryMs); // the command channel's line goes first
        return;
    }
    bool failed = false;
    while (!m_once.empty() && !failed) {
        failed = !Write(m_once.front());
        m_once.erase(m_once.begin());
    }
    if (m_running && !failed) {
        // Woken a little early: the rest is slept here, short enough that the
        // window's events wait no longer than a repaint would take.
        if (const std::optional<Scheduler::TimePoint> next = m_scheduler.NextDue();
            next && *next > Scheduler::Clock::now() && *next - Scheduler::Clock::now() <= kWakeAhead)
            std::this_thread::sleep_until(*next);
        const auto now = Scheduler::Clock::now();
        for (const Scheduler::Due& d : m_scheduler.Take(now)) {
            const int row = m_scheduled[static_cast<std::size_t>(d.row)];
            if (!Write(row)) {
                failed = true;
                break;
            }
            RowStats& s = m_stats[static_cast<std::size_t>(row)];
            s.missed += d.missed;
            const auto sentAt = Scheduler::Clock::now();
            s.lastLateMs = std::chrono::duration<double, std::milli>(sentAt - d.due).count();
            if (onSent)
                onSent(row, d.due, sentAt);
        }
        if (!failed && !m_scheduler.Running()) {
            m_running = false; // every row has sent its count
            Changed();
        }
    }
    // The frames after those just written are made now, after every send due in this turn.
    PrepareWritten();
    if (failed) {
        StopWith("The transmit list has stopped: " + WriteRefusal(m_channel) + ".");
        return;
    }
    Arm();
    Changed();
}

void TransmitList::ArmIn(std::chrono::microseconds delay)
{
    // Early rather than late: Tick sleeps what is left (kWakeAhead).
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(
        std::max(delay - std::chrono::microseconds(500), std::chrono::microseconds(0)));
    m_timer->start(static_cast<int>(ms.count()));
}

void TransmitList::Arm()
{
    const auto now = Scheduler::Clock::now();
    std::optional<Scheduler::TimePoint> next;
    if (m_running)
        next = m_scheduler.NextDue();
    if (!m_once.empty())
        next = now;
    // Unanswered records are looked at when they would be overdue.
    if (!m_outstanding.empty()) {
        const auto overdue = m_outstanding.front().at + std::chrono::milliseconds(kAnswerTimeoutMs);
        if (!next || overdue < *next)
            next = overdue;
    }
    if (!next) {
        m_timer->stop();
        return;
    }
    ArmIn(std::chrono::duration_cast<std::chrono::microseconds>(*next - now));
}

int TransmitList::IndexOfKey(uint64_t key) const
{
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        if (m_keys[i] == key)
            return static_cast<int>(i);
    }
    return -1;
}

void TransmitList::OnAnswer(stream::TransmitAnswer answer)
{
    if (m_outstanding.empty())
        return;
    const Written w = m_outstanding.front();
    m_outstanding.pop_front();
    const int row = IndexOfKey(w.key);
    if (answer == stream::TransmitAnswer::Lost)
        return;
    if (row >= 0)
        ++(answer == stream::TransmitAnswer::Sent ? m_stats[static_cast<std::size_t>(row)].acknowledged
                                                  : m_stats[static_cast<std::size_t>(row)].refused);
    if (answer == stream::TransmitAnswer::Sent) {
        m_refusedInRow = 0;
    } else if (++m_refusedInRow >= kRefusalsToStop && m_running) {
        m_refusedInRow = 0;
        StopWith("The adapter refused four frames in a row: the transmit list has stopped.");
        return;
    }
    Changed();
}

void TransmitList::Changed()
{
    if (onChanged)
        onChanged();
}

void TransmitList::LoadSettings()
{
    const platform::ProfileBatch batch; // one reading of the store for all rows
    // A count edited by hand beyond the rows a list holds reads no further.
    const int count = std::clamp(platform::GetProfileInt(kSection, "Rows", 0), 0, kMaxRows);
    std::vector<TxRow> rows;
    for (int i = 0; i < count; ++i) {
        const std::string key = "Row" + std::to_string(i);
        TxRow row;
        std::string error;
        // A row edited by hand into something unreadable is left out, not the whole list.
        if (ParseRow(platform::GetProfileString(kSection, key.c_str(), ""), row, error))
            rows.push_back(row);
    }
    SetRows(std::move(rows));
}

void TransmitList::SaveSettings() const
{
    const platform::ProfileBatch batch; // the file written once, not once per row
    platform::WriteProfileInt(kSection, "Rows", static_cast<int>(m_rows.size()));
    std::set<std::string> rowKeys;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        rowKeys.insert("Row" + std::to_string(i));
        platform::WriteProfileString(kSection, ("Row" + std::to_string(i)).c_str(), FormatRow(m_rows[i]));
    }
    // Rows of a longer list before, however many a hand edit left there.
    for (const std::string& key : platform::GetProfileKeys(kSection)) {
        if (key.rfind("Row", 0) == 0 && key != "Rows" && !rowKeys.count(key))
            platform::RemoveProfileEntry(kSection, key.c_str());
    }
}

} // namespace txlist
