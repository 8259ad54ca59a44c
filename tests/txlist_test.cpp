// The transmit list's parts that need no channel: when rows fall due (with a
// made-up clock), the load check against the serial line, and the list's file.
#include "txlist/scheduler.h"
#include "txlist/txrow.h"

#include <gtest/gtest.h>
#include <random>

using namespace std::chrono_literals;
using txlist::Scheduler;
using txlist::TxRow;

namespace {

// Builds a row whose count limit and enabled flag keep their defaults. Data byte i is 0x11 * (i +
// 1), so length 8 gives 11 22 up to 88 and no two bytes are alike: a swapped or lost byte shows. A
// remote row leaves the data untouched, because its text form has R in place of the digits.
TxRow Row(uint32_t id, int length, int periodMs, bool extended = false, bool remote = false)
{
    TxRow r;
    r.frame.id = id;
    r.frame.length = static_cast<uint8_t>(length);
    r.frame.extended = extended;
    r.frame.remote = remote;
    for (int i = 0; i < length && !remote; ++i)
        r.frame.data[static_cast<std::size_t>(i)] = static_cast<uint8_t>(0x11 * (i + 1));
    r.periodMs = periodMs;
    return r;
}

} // namespace

// Sends that are late by up to a few periods never move the ones after them:
// the n-th send of a row is for the slot start + n x period.
TEST(TxScheduler, SendsFallDueAtStartPlusNPeriodsHoweverLateTheyWereTaken)
{
    const Scheduler::TimePoint start{std::chrono::seconds(1000)};
    Scheduler s;
    // Each pair is a period and a count, where 0 sets no limit. Neither row ever finishes, so
    // NextDue has a value at each step below.
    s.Start(start, {{10ms, 0}, {7ms, 0}});
    std::mt19937 random(7);
    std::uniform_int_distribution<int> lateUs(0, 3000);
    std::vector<uint64_t> sends(2, 0);
    Scheduler::TimePoint now = start;
    for (int step = 0; step < 5000; ++step) {
        const Scheduler::TimePoint next = *s.NextDue();
        ASSERT_GE(next, now - 10ms);
        // The last Take removed what was due up to the old now, so each Take comes at most 3 ms
        // after the earliest due time. That is under the shorter period of 7 ms, so one Take
        // yields at most one send per row.
        now = std::max(now, next) + std::chrono::microseconds(lateUs(random));
        for (const Scheduler::Due& d : s.Take(now)) {
            const auto period = d.row == 0 ? 10ms : 7ms;
            // Slot is the index of the row's next slot, already moved on by Take, so minus 1 gives
            // the slot just sent. This works only while a Take returns no more than one send per
            // row.
            const uint64_t slot = s.Slot(d.row) - 1;
            EXPECT_EQ(d.due, start + period * static_cast<int64_t>(slot));
            EXPECT_LE(d.due, now);
            EXPECT_GT(d.due + period, now) << "a later slot had passed already";
            ++sends[static_cast<std::size_t>(d.row)];
        }
    }
    // Lateness under one period loses no slot: every slot up to now was sent.
    EXPECT_EQ(sends[0], s.Slot(0));
    EXPECT_EQ(sends[1], s.Slot(1));
    // Slot 0 lies at the start itself, hence the + 1: with now 25 ms after the start, the slots at
    // 0, 10 and 20 ms are gone and 25 / 10 + 1 is 3.
    EXPECT_EQ(s.Slot(0), static_cast<uint64_t>((now - start) / 10ms) + 1);
}

TEST(TxScheduler, AShortStallIsCaughtUpSlotBySlotALongOneLetsTheOldestSlotsPass)
{
    const Scheduler::TimePoint start{};
    Scheduler s;
    s.Start(start, {{10ms, 0}, {15ms, 4}});
    ASSERT_EQ(s.Take(start).size(), 2u);
    EXPECT_TRUE(s.Take(start + 9ms).empty());
    std::vector<std::pair<int, Scheduler::TimePoint>> got;
    for (const Scheduler::Due& d : s.Take(start + 35ms)) {
        got.emplace_back(d.row, d.due);
        EXPECT_EQ(d.missed, 0u);
    }
    // Both rows have a slot at 30 ms; equal due times are expected in row order. Row 1 has now
    // used three of its four sends, counting the one at the start.
    EXPECT_EQ(got, (std::vector<std::pair<int, Scheduler::TimePoint>>{
                       {0, start + 10ms}, {1, start + 15ms}, {0, start + 20ms}, {0, start + 30ms}, {1, start + 30ms}}));
    EXPECT_EQ(*s.NextDue(), start + 40ms);

    // A stall of a second: the last ten slots of the 10 ms row are sent, 90
    // before them pass; the other row has one send left of its count of 4.
    const std::vector<Scheduler::Due> late = s.Take(start + 1035ms);
    // Row 0 has 100 slots from 40 to 1030 ms, of which ten are sent; the last send of row 1 makes
    // 11.
    ASSERT_EQ(late.size(), 11u);
    uint64_t missed = 0;
    std::vector<Scheduler::TimePoint> row0;
    for (const Scheduler::Due& d : late) {
        if (d.row == 0) {
            // Summed over the row's sends, so the check does not depend on which of them reports
            // the slots that passed.
            missed += d.missed;
            row0.push_back(d.due);
        }
    }
    EXPECT_EQ(missed, 90u);
    ASSERT_EQ(row0.size(), 10u);
    EXPECT_EQ(row0.front(), start + 940ms);
    EXPECT_EQ(row0.back(), start + 1030ms);
    EXPECT_EQ(s.Slot(0), 104u);
    // Row 1 has used up its count, so what falls due here can only come from row 0, which goes on
    // after the stall.
    EXPECT_FALSE(s.Take(start + 2000ms).empty());
}

TEST(TxScheduler, RowsStopAtTheirCountAndRowsWithoutAPeriodNeverFallDue)
{
    const Scheduler::TimePoint start{};
    Scheduler s;
    s.Start(start, {{5ms, 3}, {0ms, 0}, {20ms, 0}});
    std::vector<int> sent(3, 0);
    for (int ms = 0; ms <= 100; ++ms) {
        std::vector<Scheduler::Due> due = s.Take(start + std::chrono::milliseconds(ms));
        // In the order of their due times.
        EXPECT_TRUE(std::is_sorted(due.begin(), due.end(),
                                   [](const Scheduler::Due& a, const Scheduler::Due& b) { return a.due < b.due; }));
        for (const Scheduler::Due& d : due)
            ++sent[static_cast<std::size_t>(d.row)];
    }
    // Row 0 sends at 0, 5 and 10 ms and stops. Row 2 sends at 0, 20, 40, 60, 80 and 100 ms: six,
    // because the loop includes both ends.
    EXPECT_EQ(sent, (std::vector<int>{3, 0, 6}));
    EXPECT_TRUE(s.Running());
    Scheduler limited;
    limited.Start(start, {{5ms, 2}, {0ms, 0}});
    limited.Take(start);
    limited.Take(start + 5ms);
    // The first row has sent at 0 and 5 ms, which is its count of 2. The row without a period does
    // not keep the list running.
    EXPECT_FALSE(limited.Running());
    EXPECT_FALSE(limited.NextDue().has_value());
}

TEST(TxLoad, TheLineLoadOfTheRowsThatRunAgainstTheSerialRate)
{
    struct Case {
        const char* what;
        std::vector<TxRow> rows;
        uint32_t baud;
        double bitsPerSecond;
        bool refused;
    };
    std::vector<TxRow> tenRows;
    for (uint32_t i = 0; i < 10; ++i)
        tenRows.push_back(Row(0x100 + i, 8, 10)); // "t1008" + 16 digits + CR: 22 characters
    // Counted by mistake, this row would add 220000 bit/s and fail the 300 baud case below.
    TxRow disabled = Row(0x200, 8, 1);
    disabled.enabled = false;
    // The expected load is characters per record x 10 bits x records per second: 22 x 10 x 100 for
    // each of ten rows is 220000. The limit is 90 % of the baud rate, so 66667 baud leaves 60000.3
    // for the 60000 needed, while 66666 leaves only 59999.4.
    const Case cases[] = {
        {"ten 8-byte rows at 10 ms on 921600 baud", tenRows, 921600, 220000, false},
        {"the same on 115200 baud", tenRows, 115200, 220000, true},
        {"a 6-character record every ms just below 90 %", {Row(0x123, 0, 1)}, 66667, 60000, false},
        {"the same just above", {Row(0x123, 0, 1)}, 66666, 60000, true},
        {"29-bit, 8 bytes: 27 characters", {Row(0x1ABCDEF0, 8, 100, true)}, 9600, 2700, false},
        {"remote: no data digits", {Row(0x7FF, 8, 10, false, true)}, 9600, 6000, false},
        {"disabled rows and rows sent by hand do not count", {disabled, Row(0x300, 8, 0)}, 300, 0, false},
        {"an unknown rate refuses a list that sends", {Row(0x123, 0, 100)}, 0, 600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(txlist::ComputeLoad(c.rows, c.baud).bitsPerSecond, c.bitsPerSecond, 1e-6);
        EXPECT_EQ(!txlist::LoadRefusal(c.rows, c.baud).empty(), c.refused);
    }
    // 220000 / 115200 is 1.9097, shown rounded as 191 %.
    EXPECT_EQ(txlist::LoadRefusal(tenRows, 115200),
              "The transmit list needs 191 % of the serial line (115200 baud), more than 90 %: lengthen the periods "
              "or disable rows.");
}

TEST(TxFile, RowsComeBackFromTheTextTheyAreSavedAs)
{
    // The rows cover both ends of the identifier range: 0 keeps its three digits, and 1FFFFFFF is
    // the highest 29-bit one. Each form of the data field occurs too: digits, R for a remote frame
    // and - for length 0.
    std::vector<TxRow> rows = {Row(0x123, 2, 100), Row(0x1ABCDEF0, 8, 10, true), Row(0x7FF, 4, 0, false, true),
                               Row(0x000, 0, 5), Row(0x1FFFFFFF, 0, 1000, true, true)};
    rows[1].countLimit = 500;
    rows[3].enabled = false;
    const std::string text = txlist::FormatList(rows);
    // The newlines at both ends make this match a whole line; the leading one also requires some
    // line ahead of the first row.
    EXPECT_NE(text.find("\n123 2 1122 100 0 on\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n1ABCDEF0x 8 1122334455667788 10 500 on\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n7FF 4 R 0 0 on\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n000 0 - 5 0 off\n"), std::string::npos) << text;
    std::vector<TxRow> back;
    std::string error;
    ASSERT_TRUE(txlist::ParseList(text, back, error)) << error;
    EXPECT_EQ(back, rows);
    // Edited by hand: lower case, runs of spaces, tabs, CR LF, comments and blank lines.
    ASSERT_TRUE(txlist::ParseList("# mine\r\n\r\n  7ff\t1  aa   20 3 off\r\n1abcdef0X 0 r 0 0 on\n", back, error))
        << error;
    // Before the second parse back still held the five rows of the first, so a size of 2 shows
    // that ParseList replaces the contents instead of appending.
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].frame.id, 0x7FFu);
    EXPECT_EQ(back[0].frame.data[0], 0xAA);
    EXPECT_EQ(back[0].countLimit, 3u);
    EXPECT_FALSE(back[0].enabled);
    EXPECT_TRUE(back[1].frame.extended);
    EXPECT_TRUE(back[1].frame.remote);
}

// Files of other editors: every kind of line end, also CR alone (old Mac
// editors, some terminal captures); each line counted once for the messages.
TEST(TxFile, LinesEndedByLfCrLfOrCrAloneReadAlike)
{
    for (const char* end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        const std::string e = end;
        std::vector<TxRow> rows;
        std::string error;
        ASSERT_TRUE(txlist::ParseList("# two rows" + e + e + "123 2 AABB 10 0 on" + e + "7FF 0 - 0 0 off", rows, error))
            << error;
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].frame.id, 0x123u);
        EXPECT_EQ(rows[1].frame.id, 0x7FFu);
        EXPECT_FALSE(txlist::ParseList("123 2 AABB 10 0 on" + e + "# c" + e + "800 0 - 10 0 on" + e, rows, error));
        EXPECT_EQ(error.rfind("Line 3: ", 0), 0u) << error;
    }
}

// Loading never empties the list nor takes more rows than a list holds.
TEST(TxFile, AFileWithoutRowsOrWithTooManyIsRefusedWithWhy)
{
    std::vector<TxRow> rows;
    std::string error;
    for (const char* empty : {"", "# only a comment\n\n", "\r\r\r"}) {
        EXPECT_FALSE(txlist::ParseList(empty, rows, error)) << empty;
        EXPECT_EQ(error, "The file holds no rows; the list stays as it was.");
    }
    std::string full;
    for (int i = 0; i < txlist::kMaxRows; ++i)
        full += "123 0 - 10 0 on\n";
    ASSERT_TRUE(txlist::ParseList(full, rows, error)) << error;
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(txlist::kMaxRows));
    EXPECT_FALSE(txlist::ParseList("# header\n" + full + "123 0 - 10 0 on\n", rows, error));
    EXPECT_EQ(error, "Line 10002: a list holds at most 10000 rows; the file has more.");
}

TEST(TxFile, ABadLineIsNamedByItsNumberAndWhatIsWrong)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"123 2 AABB 10 0 on\n800 0 - 10 0 on\n",
         "Line 2: the identifier 800 is above 7FF (write \"x\" after a 29-bit one)."},
        {"# c\n20000000x 0 - 10 0 on\n", "Line 2: the identifier 20000000x is above 1FFFFFFF."},
        {"12G 0 - 10 0 on\n", "Line 1: the identifier \"12G\" is not a hex number."},
        {"123 9 - 10 0 on\n", "Line 1: the length \"9\" is not 0 to 8."},
        {"123 2 AAB 10 0 on\n", "Line 1: the data \"AAB\" is not 2 bytes in hex (4 digits)."},
        {"123 2 AAZZ 10 0 on\n", "Line 1: the data \"AAZZ\" is not hex."},
        {"123 1 - 10 0 on\n", "Line 1: \"-\" (no data) with a length of 1."},
        {"123 0 - -5 0 on\n", "Line 1: the period \"-5\" is not 0 to 3600000 ms."},
        {"123 0 - 10 lots on\n", "Line 1: the count \"lots\" is not a number of 0 or more."},
        {"123 0 - 10 0 yes\n", "Line 1: the last field \"yes\" is not on or off."},
        {"\n\n123 0 - 10\n", "Line 3: expected 6 fields (ID LENGTH DATA PERIOD_MS COUNT on|off), found 4."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<TxRow> rows;
        std::string error;
        EXPECT_FALSE(txlist::ParseList(c.text, rows, error));
        EXPECT_EQ(error, c.error);
    }
}
