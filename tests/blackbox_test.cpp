// The real program under Xvfb: the scenarios (the fixture is in blackbox.h).
#include "tests/blackbox.h"

namespace {

// ---------------------------------------------------------------- scenarios

TEST_F(BlackBox, OpeningShowsBothPortsOpenCountsFramesAndTurnsTheLampGreen)
{
    ASSERT_NO_FATAL_FAILURE(Launch(Traffic(50)));
    EXPECT_EQ(Title(), ClosedTitle());
    const QImage start = Shot(m_window);
    const Lamp closed = FindLamp(start);
    EXPECT_EQ(closed.colour, LampColour::Red) << "before opening";
    // A thin bar with a black outline across the lower part of the window (that
    // it lies between the send box and the buttons shows when the clicks placed
    // by it hit).
    EXPECT_TRUE(closed.outlined);
    EXPECT_GT(closed.bar.width(), start.width() / 2);
    EXPECT_LT(closed.bar.height(), closed.bar.width() / 10);
    EXPECT_GT(closed.bar.top(), start.height() / 2);

    ASSERT_NO_FATAL_FAILURE(OpenWithTraffic());

    // The row as shown: identifier, length, the adapter's payload (a counter,
    // then letters that roll with it), a 4-digit time stamp and the count.
    m_rows->Update();
    const std::vector<std::string> row = *m_rows->Row("123");
    EXPECT_EQ(row[1], "8");
    const int counter = std::stoi(row[2].substr(0, 2), nullptr, 16);
    char first[8];
    std::snprintf(first, sizeof first, "%02X(%c)", counter, counter >= 32 && counter <= 126 ? counter : '?');
    EXPECT_EQ(row[2], first) << "byte 0, shown as a character where printable";
    for (int i = 1; i < 8; ++i) {
        const char letter = static_cast<char>('A' + (counter + i) % 26);
        char want[8];
        std::snprintf(want, sizeof want, "%02X(%c)", letter, letter);
        EXPECT_EQ(row[2 + static_cast<std::size_t>(i)], want) << "byte " << i;
    }
    EXPECT_EQ(row[10].size(), 4u);
    EXPECT_EQ(row[10].find_first_not_of("0123456789ABCDEF"), std::string::npos) << row[10];
    const int counted = std::atoi(row[11].c_str());
    int counting = counted;
    EXPECT_TRUE(Until([&] {
        m_rows->Update();
        const auto now = m_rows->Row("123");
        counting = now && now->size() == 12 ? std::atoi((*now)[11].c_str()) : -1;
        return counting >= counted + 10;
    })) << "the count went from "
        << counted << " to " << counting;

    std::string seen;
    EXPECT_TRUE(LampSettles(LampColour::Green, &seen)) << seen;
    const Lamp open = FindLamp(Shot(m_window));
    EXPECT_TRUE(open.outlined);
    EXPECT_EQ(open.bar, closed.bar);
    EXPECT_TRUE(Boxes().empty());

    Click(kCloseUnits);
    ExpectExitsCleanly();
}

TEST_F(BlackBox, RefusedFrameTurnsTheLampRedWhileFramesKeepComing)
{
    ASSERT_NO_FATAL_FAILURE(Launch(Traffic(50)));
    std::string seen;
    ASSERT_NO_FATAL_FAILURE(SendAFrameTo(sim::Mode::RefuseAll, &seen));
    // The refusal is the answer to the last command; the frame records that
    // follow answer nothing.
    EXPECT_TRUE(LampSettles(LampColour::Red, &seen)) << seen;
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(BlackBox, OpeningEndsGreenWhenTheAdapterLeavesTheEmptyLineUnanswered)
{
    sim::Options options = Traffic(50);
    options.mode = sim::Mode::IgnoreEmpty;
    ASSERT_NO_FATAL_FAILURE(Launch(options));
    ASSERT_EQ(LampNow(), LampColour::Red);

    Click(kOpenCanUnits);
    ASSERT_TRUE(m_adapter->WaitForWire("O\r\r", kDeadline)) << "wire: " << m_adapter->Wire();
    ASSERT_TRUE(TitleBecomes(OpenTitle())) << "title: " << Title();
    std::string seen;
    EXPECT_TRUE(LampSettles(LampColour::Green, &seen)) << seen;
    // Past the reply time-out of the empty line: still no complaint, and the
    // channel is open (frames are counted).
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(Until([&] {
        m_rows->Update();
        const auto row = m_rows->Row("123");
        return row && row->size() == 12 && std::atoi((*row)[11].c_str()) >= 3;
    }));
    EXPECT_EQ(Title(), OpenTitle());
}

TEST_F(BlackBox, SilentAdapterGivesOneTimeOutBoxAndLeavesTheLampRed)
{
    ASSERT_NO_FATAL_FAILURE(Launch(Traffic(50)));
    std::string seen;
    ASSERT_NO_FATAL_FAILURE(SendAFrameTo(sim::Mode::Silent, &seen));

    // No answer comes; the frames that do come are no answer.
    std::vector<std::string> boxes;
    ASSERT_TRUE(Until([&] { return !(boxes = Boxes()).empty(); })) << "no message box";
    // "Error in sending CAN message" is a plain box; the lost device's has a warning sign.
    EXPECT_EQ(YellowPixels(PaintedBox(boxes[0])), 0) << "the time-out box shows a warning sign";
    CloseBoxes();
    EXPECT_TRUE(LampSettles(LampColour::Red, &seen)) << seen;
    CloseBoxes();
    EXPECT_EQ(m_boxesSeen.size(), 1u) << "message boxes for one time-out";
}

struct SendCase {
    const char* what;
    std::string id, length;
    std::vector<std::string> bytes;
    std::string wire;
};

TEST_F(BlackBox, SendBoxFramesReachTheAdapter)
{
    ASSERT_NO_FATAL_FAILURE(Launch(sim::Options{}));
    const SendCase cases[] = {
        {"full fields", "7DF", "2", {"01", "AB"}, "t7DF201AB\r"},
        {"short fields are padded with zeros, an empty one is 00", "1", "3", {"5", "", "C"}, "t001305000C\r"},
        {"data fields past the length are not sent", "7FF", "1", {"11", "22", "33"}, "t7FF111\r"},
    };
    bool first = true;
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_adapter->ClearWire();
        // The identifier field has the focus when the window opens.
        FillSendBox(c.id, c.length, c.bytes, !first);
        first = false;
        Click(kSendButtonUnits);
        EXPECT_TRUE(m_adapter->WaitForWire(c.wire, kDeadline)) << "wire: " << m_adapter->Wire();
        const std::string wire = m_adapter->Wire();
        EXPECT_EQ(wire.find('t'), wire.rfind('t')) << "one transmit record: " << wire;
    }
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Title(), OpenTitle()) << "sending opened the channel";

    Focus(m_window);
    Keys({"Escape"});
    ExpectExitsCleanly();
}

TEST_F(BlackBox, OptionMenuOpensAndClosesTheChannel)
{
    ASSERT_NO_FATAL_FAILURE(Launch(Traffic(50)));
    ChooseOptionMenuItem(2); // Open CAN Port
    ASSERT_TRUE(TitleBecomes(OpenTitle())) << "title: " << Title();
    EXPECT_TRUE(Until([&] {
        m_rows->Update();
        const auto row = m_rows->Row("123");
        return row && row->size() == 12 && std::atoi((*row)[11].c_str()) >= 3;
    })) << "no frames counted";
    std::string seen;
    EXPECT_TRUE(LampSettles(LampColour::Green, &seen)) << seen;

    m_adapter->ClearWire();
    ChooseOptionMenuItem(3); // Close CAN Port
    EXPECT_TRUE(m_adapter->WaitForWire("C\r", kDeadline)) << "wire: " << m_adapter->Wire();
    EXPECT_TRUE(TitleBecomes("Quillmote:: Serial Port " + std::to_string(kPort) + " (OPEN), CAN Port (CLOSED)"))
        << "title: " << Title();
    EXPECT_TRUE(Until([&] { return !m_adapter->ChannelOpen(); }));
    EXPECT_TRUE(Boxes().empty());
}

// The bus monitor on a bus of 300 identifiers, a 29-bit one and a remote one:
// opened with its shortcut before the channel, it shows every identifier with
// its exact count (the adapter's counter bytes in each frame tell how many it
// sent of it), paints the byte that changes highlighted, and the counters of
// its status line add up, also with what the five-row list shows. Rows and
// counters are read as a user would take them: copied to the clipboard.
TEST_F(MonitorBlackBox, BusMonitorShowsEveryIdentifierWithExactCountsAndCountersThatAddUp)
{
    sim::Options options;
    options.frames = sim::ManyIds(300, 8, 100); // 100..22B
    sim::PeriodicFrame ext;
    ext.id = 0x18DAF110;
    ext.extended = true;
    ext.periodMs = 100;
    ext.pattern = sim::Pattern::Counter;
    sim::PeriodicFrame rtr;
    rtr.id = 0x7E0;
    rtr.remote = true;
    rtr.length = 2;
    rtr.periodMs = 250;
    options.frames.push_back(ext);
    options.frames.push_back(rtr);
    ASSERT_NO_FATAL_FAILURE(Launch(options));
    ASSERT_NO_FATAL_FAILURE(OpenMonitorAndChannel());

    // Byte 0 of every row changes with each frame: the monitor paints such
    // cells in the highlight colour (orange) as they come.
    auto orange = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                n += c.red() > 230 && c.green() > 130 && c.green() < 210 && c.blue() < 80;
            }
        return n;
    };
    int highlighted = 0;
    EXPECT_TRUE(Until([&] { return (highlighted = orange(Shot(m_monitor))) > 500; }))
        << "changed bytes painted: " << highlighted << " orange pixels";
    std::this_thread::sleep_for(1500ms); // a few seconds of traffic in all
    ASSERT_NO_FATAL_FAILURE(CloseChannel());

    ASSERT_NO_FATAL_FAILURE(CopyTable());
    EXPECT_EQ(m_table.size(), 302u);
    uint64_t sum = 0, standardData = 0;
    auto exact = [&](const std::string& id) {
        const unsigned long count = std::stoul("0" + Cell(id, "Count"));
        const unsigned long sent =
            std::stoul("0" + Cell(id, "B0"), nullptr, 16) + 256 * std::stoul("0" + Cell(id, "B1"), nullptr, 16) + 1;
        EXPECT_EQ(count, sent) << "identifier " << id;
        sum += count;
    };
    for (int id = 0x100; id < 0x100 + 300; ++id) {
        char text[8];
        std::snprintf(text, sizeof text, "%03X", id);
        exact(text);
    }
    standardData = sum;
    exact("18DAF110 X");
    ASSERT_TRUE(m_table.count("7E0 R")) << "no row for the remote frame";
    const uint64_t remote = std::stoull(Cell("7E0 R", "Count"));
    EXPECT_GT(remote, 0u);
    sum += remote;

    Counters c{};
    std::string status;
    ASSERT_NO_FATAL_FAILURE(CopyStatus(c, status));
    EXPECT_EQ(c.received, sum) << status;
    EXPECT_EQ(c.t, standardData) << status;
    EXPECT_EQ(c.notFrames, 0u) << status;
    EXPECT_GT(c.full, 0u) << "300 identifiers, five rows";
    // The five-row list shows the first five identifiers, and their counts are the shown ones.
    ShownRows& list = *m_rows;
    list.Update();
    unsigned long long listed = 0;
    for (const char* id : {"100", "101", "102", "103", "104"}) {
        const auto row = list.Row(id);
        ASSERT_TRUE(row && row->size() == 12) << "no list row " << id;
        listed += std::stoull((*row)[11]);
    }
    EXPECT_EQ(listed, c.shown) << status;
    EXPECT_TRUE(Boxes().empty());
}

// The trace as a user reaches it: View > Trace from the menu with the keyboard
// alone, frames from the adapter in it, and every row copied with Ctrl+C as
// candump lines, each identifier's counter going up by one from line to line.
TEST_F(MonitorBlackBox, TraceFromTheViewMenuCopiesEveryFrameAsCandumpLines)
{
    sim::Options options;
    options.frames = sim::ManyIds(3, 2, 20); // 100..102
    std::string traceWindow;
    ASSERT_NO_FATAL_FAILURE(TraceAnOpening(options, 1s, traceWindow));

    std::string copied;
    auto pressedAt = Clock::now() - 1h;
    ASSERT_TRUE(Until([&] {
        if (Clock::now() - pressedAt > 3s) { // again, should a key have gone astray
            Focus(traceWindow);
            Keys({"ctrl+a", "ctrl+c"});
            pressedAt = Clock::now();
        }
        copied = Clipboard();
        return copied.rfind("(", 0) == 0 && copied.back() == '\n';
    })) << "copied: "
        << copied.substr(0, 300);
    std::stringstream lines(copied);
    std::map<std::string, unsigned long> next;
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        char id[16] = {}, data[32] = {};
        unsigned long long secs = 0, micros = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "(%llu.%6llu) can0 %15[0-9A-F]#%31[0-9A-F]", &secs, &micros, id, data), 4)
            << line;
        ASSERT_EQ(std::strlen(data), 4u) << line;
        const unsigned long b0 = std::stoul(std::string(data, 2), nullptr, 16);
        const unsigned long b1 = std::stoul(std::string(data + 2, 2), nullptr, 16);
        const unsigned long counter = b0 + 256 * b1;
        if (next.count(id)) {
            EXPECT_EQ(counter, next[id]) << "a frame of " << id << " missing before: " << line;
        }
        next[id] = counter + 1;
        ++count;
    }
    EXPECT_EQ(next.size(), 3u);
    EXPECT_GT(count, 30) << "a second of three identifiers every 20 ms";
    EXPECT_TRUE(Boxes().empty());
}
// Option > Transmit List...: a row added with Alt+A, started with F5; the
// row's Sent count, copied from the window as it shows it, rises, and each
// frame reaches the adapter.
TEST_F(MonitorBlackBox, TransmitListFromTheOptionMenuSendsARowAndCountsItsFrames)
{
    ASSERT_NO_FATAL_FAILURE(Launch({}));
    ChooseOptionMenuItem(2); // Open CAN Port
    ASSERT_TRUE(TitleBecomes(OpenTitle())) << "title: " << Title();
    m_adapter->ClearWire();
    std::string list;
    ASSERT_NO_FATAL_FAILURE(OpenTransmitList(list));
    const auto sentShown = [&]() -> long {
        const auto rows = CopyListRows(list);
        return rows.empty() || !rows[0].count("Sent") ? -1 : std::atol(rows[0].at("Sent").c_str());
    };
    // Alt+A adds a row (identifier 100, 8 bytes, every 100 ms); F5 starts the list.
    auto pressedAt = Clock::now() - 1h;
    ASSERT_TRUE(Until([&] {
        if (Clock::now() - pressedAt > 3s) {
            Focus(list);
            Keys({"alt+a"});
            pressedAt = Clock::now();
        }
        return sentShown() == 0;
    })) << "no row after Alt+A";
    Focus(list);
    Keys({"F5"});
    long first = -1;
    ASSERT_TRUE(Until([&] { return (first = sentShown()) >= 2; })) << "Sent shows " << first;
    long later = -1;
    ASSERT_TRUE(Until([&] { return (later = sentShown()) >= first + 5; })) << "Sent stays at " << later;
    EXPECT_GE(static_cast<long>(m_adapter->Wire().size()) / 22, first + 4) << m_adapter->Wire();
    EXPECT_EQ(m_adapter->Wire().rfind("t10080000000000000000\r", 0), 0u) << m_adapter->Wire().substr(0, 100);
    Focus(list);
    Keys({"F5"});
    EXPECT_TRUE(Boxes().empty());
}

// Sending by value from the transmit list, as a user does it: a database
// opened from the File menu; in the list, Alt+M, the message's name and Enter
// add its row at its start values; Tab to its first signal, F2, a value and
// Enter encode it into the row's bytes; Alt+O sends the row once. The adapter
// gets the bytes encoded, and the list's row copied shows the message's name.
TEST_F(MonitorBlackBox, ATransmitListRowChosenByMessageNameGoesOutWithTheValueTyped)
{
    ASSERT_NO_FATAL_FAILURE(Launch({}));
    ASSERT_NO_FATAL_FAILURE(OpenDatabaseFile("send.dbc", "VERSION \"\"\n\nBU_: Node\n\nBO_ 672 Engine: 4 Node\n"
                                                         " SG_ Speed : 7|16@0+ (0.01,0) [0|300] \"km/h\" Node\n"
                                                         " SG_ Gear : 24|4@1+ (1,0) [0|0] \"\" Node\n"
                                                         "BA_DEF_ SG_ \"GenSigStartValue\" INT 0 100000;\n"
                                                         "BA_ \"GenSigStartValue\" SG_ 672 Speed 1234;\n"
                                                         "BA_ \"GenSigStartValue\" SG_ 672 Gear 3;\n"
                                                         "VAL_ 672 Gear 0 \"P\" 1 \"R\" 2 \"N\" 3 \"D\" ;\n"));
    ChooseOptionMenuItem(2); // Open CAN Port
    ASSERT_TRUE(TitleBecomes(OpenTitle())) << "title: " << Title();
    std::string list;
    ASSERT_NO_FATAL_FAILURE(OpenTransmitList(list));

    std::vector<std::map<std::string, std::string>> rows = AddRowByMessageName(list, "Engine");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["ID"], "2A0");
    EXPECT_EQ(rows[0]["Message"], "Engine");
    EXPECT_EQ(rows[0]["Data"], "04 D2 00 03"); // the start values: Speed 12.34, Gear D

    // Speed 250 km/h: raw 25000 (61 A8), big-endian in bytes 0 and 1; Gear stays.
    Focus(list);
    Keys({"alt+m", "Tab", "F2", "ctrl+a"});
    Type("250");
    Keys({"Return"});
    ASSERT_TRUE(Until([&] {
        rows = CopyListRows(list);
        return rows.size() == 1 && rows[0]["Data"] == "61 A8 00 03";
    })) << "Data: "
        << (rows.empty() ? "(no row)" : rows[0]["Data"]);

    m_adapter->ClearWire();
    Focus(list);
    Keys({"alt+o"}); // Send Once, the row selected
    ASSERT_TRUE(Until([&] { return m_adapter->Wire().find("t2A0461A80003\r") != std::string::npos; }))
        << m_adapter->Wire();
    EXPECT_TRUE(Boxes().empty());
}

// Logs of other tools, opened through File > Open Log... (its shortcut in the
// main window) while the live channel is open and busy: a candump log with
// the direction field and an ASC file with a German date line. Each takes the
// monitor and the trace with its own frames and nothing of the live traffic,
// with a banner painted above each table; File > Back to Live gives the views
// back to the live frames. Rows and lines are read as a user takes them:
// copied to the clipboard.
TEST_F(MonitorBlackBox, LogsOfOtherToolsOpenedFromTheFileMenuTakeTheViewsUntilBackToLive)
{
    const std::string candump = "(1436509052.249713) can0 123#DEADBEEF R\n"
                                "(1436509052.259713) can0 20000080#0000000000000000 R\n"
                                "(1436509052.269713) can0 1ABCDEF0#05 T\n"
                                "(1436509052.279713) can0 123#DEADBEF0 R\n";
    const std::string asc = "date Mi Dez 16 08:10:27.123 2026\nbase hex  timestamps absolute\n"
                            "no internal events logged\n   0.500000 1  680             Rx   d 3 51 02 3E\n"
                            "   0.750000 1  ErrorFrame\n   1.000000 1  7E8             Rx   d 2 02 41\n";
    const std::string candumpPath = Path("other.log"), ascPath = Path("german.asc");
    std::ofstream(candumpPath) << candump;
    std::ofstream(ascPath) << asc;

    std::string traceWindow;
    ASSERT_NO_FATAL_FAILURE(OpenViewsOnLiveTraffic(traceWindow));

    const auto ids = [&] { return ShownIds(); };
    const auto traceLines = [&](const std::string& first) { return CopyTraceLines(traceWindow, first); };

    ASSERT_TRUE(Until([&] { return ids().count("100") == 1; })) << "no live frames in the monitor";
    EXPECT_EQ(BannerPixels(m_monitor), 0);

    ASSERT_NO_FATAL_FAILURE(OpenLogWithKeys(candumpPath));
    std::set<std::string> shown;
    ASSERT_TRUE(Until([&] { return (shown = ids()).count("123") == 1; })) << "the log's frames are not in the monitor";
    EXPECT_EQ(shown, (std::set<std::string>{"123", "1ABCDEF0 X Tx"})) << "the live frames stay out";
    EXPECT_EQ(Cell("123", "Count"), "2");
    EXPECT_EQ(Cell("123", "B3"), "F0");
    std::this_thread::sleep_for(500ms); // live frames keep coming: none may reach the views
    EXPECT_EQ(ids(), (std::set<std::string>{"123", "1ABCDEF0 X Tx"}));
    EXPECT_EQ(traceLines("(1436509052.249713)"), "(1436509052.249713) can0 123#DEADBEEF R\n"
                                                 "(1436509052.269713) can0 1ABCDEF0#05 T\n"
                                                 "(1436509052.279713) can0 123#DEADBEF0 R\n");
    std::string status;
    auto pressedAt = Clock::now() - 1h;
    EXPECT_TRUE(Until([&] {
        if (Clock::now() - pressedAt > 3s) {
            Focus(m_monitor);
            Keys({"ctrl+t", "Tab", "ctrl+a", "ctrl+c"});
            pressedAt = Clock::now();
        }
        return (status = Clipboard()).rfind("Rows 2 of 2 | Log frames 3", 0) == 0;
    })) << "status: "
        << status;
    EXPECT_GT(BannerPixels(m_monitor), 1000);
    EXPECT_GT(BannerPixels(traceWindow), 1000);

    ASSERT_NO_FATAL_FAILURE(OpenLogWithKeys(ascPath));
    ASSERT_TRUE(Until([&] { return (shown = ids()).count("680") == 1; })) << "the ASC file's frames are not shown";
    EXPECT_EQ(shown, (std::set<std::string>{"680", "7E8"}));
    const std::string lines = traceLines("(");
    EXPECT_NE(lines.find(" can0 680#51023E R\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find(" can0 7E8#0241 R\n"), std::string::npos) << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;

    ASSERT_NO_FATAL_FAILURE(BackToLiveWithKeys());
    ASSERT_TRUE(Until([&] { return (shown = ids()).count("100") == 1; })) << "the live frames did not come back";
    EXPECT_EQ(shown.count("680"), 0u);
    EXPECT_EQ(BannerPixels(traceWindow), 0);
    EXPECT_TRUE(Boxes().empty());
}

// The plot as a user reaches it: with frames coming, View > Plot (its shortcut,
// Ctrl+Shift+P), "100: byte 0" typed into the search field and Enter plot that
// byte. The adapter's counter in it goes up with every frame, so the line, in
// the first signal's colour, is drawn and moves: two pictures of the window a
// second apart differ where it is.
TEST_F(MonitorBlackBox, PlotDrawsAByteSignalThatMovesWithTheFrames)
{
    sim::Options options;
    options.frames = sim::ManyIds(3, 2, 20); // 100..102, bytes 0 and 1 count the frames sent
    ASSERT_NO_FATAL_FAILURE(Launch(options));
    ChooseOptionMenuItem(2); // Open CAN Port
    ASSERT_TRUE(TitleBecomes(OpenTitle())) << "title: " << Title();
    const std::string plotWindow = OpenPlot();
    ASSERT_FALSE(plotWindow.empty()) << "View > Plot opened no window";
    const auto line = [](const QImage& img) { return PixelsOf(img, kFirstSignal); };
    const std::set<std::pair<int, int>> first = PlotFirstSignal(plotWindow, "100: byte 0");
    ASSERT_GT(first.size(), 100u);
    std::this_thread::sleep_for(1s);
    const std::set<std::pair<int, int>> second = line(Shot(plotWindow));
    EXPECT_GT(second.size(), 100u);
    EXPECT_NE(first, second) << "the line did not move in a second of frames counting up";
    std::size_t moved = 0;
    for (const auto& p : second)
        moved += first.count(p) == 0;
    EXPECT_GT(moved, 20u) << "pixels of the line new in the second picture";

    // A second signal gets a lane of its own under the first; with the axis
    // per unit (Ctrl+G, pressed in the search field) the two share one lane,
    // so byte 0's rising line reaches down past where byte 1's lane was.
    const QRgb kSecondSignal = 0xd62728;
    auto rows = [&](const QImage& img, QRgb colour) {
        std::pair<int, int> topBottom{INT32_MAX, -1};
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if ((img.pixel(x, y) & 0xffffff) == colour)
                    topBottom = {std::min(topBottom.first, y), std::max(topBottom.second, y)};
        return topBottom;
    };
    Focus(plotWindow);
    Keys({"ctrl+a", "BackSpace"});
    Type("100: byte 1");
    Keys({"Return"});
    std::pair<int, int> firstRows, secondRows;
    ASSERT_TRUE(Until([&] {
        const QImage img = Shot(plotWindow);
        firstRows = rows(img, kFirstSignal);
        secondRows = rows(img, kSecondSignal);
        return secondRows.second >= 0;
    })) << "the second signal was not drawn";
    ASSERT_LT(firstRows.second, secondRows.first) << "a lane each: byte 0 above byte 1";
    Keys({"ctrl+g"});
    EXPECT_TRUE(Until([&] { return rows(Shot(plotWindow), kFirstSignal).second > secondRows.first; }))
        << "Ctrl+G did not put the two signals on one axis";
}

// The trace's filter field as a user types in it: the frames it hides are not
// painted (no row's text where no frame matches, a few rows' for a rare
// identifier), a copy of every row holds only the matching frames, and Esc in
// the field brings every row back without closing the window.
TEST_F(MonitorBlackBox, TheTraceFilterFieldHidesTheRowsItDoesNotMatch)
{
    sim::Options options;
    options.frames = sim::ManyIds(3, 2, 20);                            // 100..102, every 20 ms
    options.frames.push_back(sim::PeriodicFrame{0x7E0, 2, 400, false}); // a rare one
    std::string traceWindow;
    ASSERT_NO_FATAL_FAILURE(TraceAnOpening(options, 1500ms, traceWindow));
    const std::string pid = std::to_string(m_program->Pid());

    // The dark pixels of the trace once they stop changing (a refresh or two after the keys).
    const auto settledInk = [&] {
        int last = -1, now = -2;
        Until([&] {
            std::this_thread::sleep_for(300ms);
            last = now;
            now = DarkPixels(Shot(traceWindow));
            return now == last;
        });
        return now;
    };
    // Every row copied from the table, as candump lines.
    const auto copyAll = [&] {
        std::string copied;
        auto pressedAt = Clock::now() - 1h;
        Until([&] {
            if (Clock::now() - pressedAt > 3s) {
                Focus(traceWindow);
                Keys({"ctrl+shift+f", "Tab", "ctrl+a", "ctrl+c"}); // the filter field, then the table after it
                pressedAt = Clock::now();
            }
            copied = Clipboard();
            return copied.rfind("(", 0) == 0 && copied.back() == '\n';
        });
        std::map<std::string, int> ids;
        std::stringstream lines(copied);
        for (std::string line; std::getline(lines, line);) {
            char id[16] = {};
            EXPECT_EQ(std::sscanf(line.c_str(), "(%*[0-9.]) can0 %15[0-9A-F]#", id), 1) << line;
            ++ids[id];
        }
        return ids;
    };
    const auto filterWith = [&](const std::string& text) {
        Focus(traceWindow);
        Keys({"ctrl+shift+f", "ctrl+a", "BackSpace"});
        Type(text);
    };

    // What is painted, before any row is selected (a selected row's text is light).
    const int allInk = settledInk();
    filterWith("7FF"); // no frame has it
    const int noneInk = settledInk();
    filterWith("7E0");
    const int rareInk = settledInk();
    const std::string inks = " (dark pixels: all rows " + std::to_string(allInk) + ", 7E0 " + std::to_string(rareInk) +
                             ", none " + std::to_string(noneInk) + ")";
    EXPECT_GT(rareInk, noneInk + 100) << "the rare identifier's rows are painted" << inks;
    EXPECT_GT(allInk, rareInk + 1000) << "the rows of 100 to 102 are not painted" << inks;

    const std::map<std::string, int> rare = copyAll();
    filterWith("");
    const std::map<std::string, int> all = copyAll();
    ASSERT_EQ(all.size(), 4u) << "100, 101, 102 and 7E0";
    EXPECT_GT(all.at("100"), 30);
    EXPECT_EQ(rare, (std::map<std::string, int>{{"7E0", all.at("7E0")}}));

    filterWith("!100-101");
    const std::map<std::string, int> notTwo = copyAll();
    EXPECT_EQ(notTwo, (std::map<std::string, int>{{"102", all.at("102")}, {"7E0", all.at("7E0")}}));

    // Esc in the field: every row again, and the window stays.
    Focus(traceWindow);
    Keys({"ctrl+shift+f", "Escape"});
    EXPECT_EQ(copyAll(), all);
    EXPECT_FALSE(FirstLine(Xdotool({"search", "--all", "--onlyvisible", "--pid", pid, "--name", "^Trace"})).empty())
        << "Esc in the filter closed the trace";
    EXPECT_TRUE(Boxes().empty());
}

// An adapter that writes remote frames with the data digits of their length
// after it (the simulated one in that mode), of every length, standard and
// 29-bit, with and without time stamps: every one is a row of the monitor,
// with its length and no time stamp made up of its data digits, and none is
// counted as anything but a received frame.
TEST_F(MonitorBlackBox, RemoteFramesThatCarryDataDigitsAreAllShown)
{
    sim::Options options;
    options.remoteData = true;
    struct Remote {
        std::string id; // as the monitor shows it
        int length;
        bool stamped;
    };
    std::vector<Remote> remotes;
    for (int length = 0; length <= 8; ++length) {
        for (const bool extended : {false, true}) {
            sim::PeriodicFrame f;
            f.remote = true;
            f.extended = extended;
            f.length = length;
            f.periodMs = 40;
            f.timestamp = length % 4 == 1; // lengths 1 and 5 with stamps
            f.pattern = sim::Pattern::Counter;
            f.id = extended ? 0x18DB0000u + static_cast<uint32_t>(length) : 0x7E0u + static_cast<uint32_t>(length);
            char text[24];
            std::snprintf(text, sizeof text, extended ? "%08X X R" : "%03X R", f.id);
            remotes.push_back({text, length, f.timestamp});
            options.frames.push_back(f);
        }
    }
    options.frames.push_back(sim::PeriodicFrame{0x123, 8, 40, false});
    ASSERT_NO_FATAL_FAILURE(Launch(options));
    ASSERT_NO_FATAL_FAILURE(OpenMonitorAndChannel());
    std::this_thread::sleep_for(2s);
    ASSERT_NO_FATAL_FAILURE(CloseChannel());

    ASSERT_NO_FATAL_FAILURE(CopyTable());
    EXPECT_EQ(m_table.size(), remotes.size() + 1);
    uint64_t remote = 0;
    for (const Remote& r : remotes) {
        SCOPED_TRACE(r.id);
        if (!m_table.count(r.id)) {
            ADD_FAILURE() << "no row";
            continue;
        }
        EXPECT_EQ(Cell(r.id, "Len"), "R" + std::to_string(r.length));
        EXPECT_EQ(Cell(r.id, "B0"), "") << "a remote frame has no data";
        EXPECT_EQ(Cell(r.id, "Stamp").size(), r.stamped ? 4u : 0u) << "stamp " << Cell(r.id, "Stamp");
        const unsigned long count = std::stoul("0" + Cell(r.id, "Count"));
        EXPECT_GT(count, 0u);
        remote += count;
    }

    Counters c{};
    std::string status;
    ASSERT_NO_FATAL_FAILURE(CopyStatus(c, status));
    EXPECT_EQ(c.r + c.R, remote) << status;
    EXPECT_EQ(c.received, remote + std::stoull(Cell("123", "Count"))) << status;
    EXPECT_EQ(c.notFrames, 0u) << status;
    EXPECT_TRUE(Boxes().empty());
}

// A frame sent from the send box while an ASC recording runs: the monitor
// shows it on a row of its own marked "Tx", counted apart from the frames
// heard, the recording holds it on a "Tx" line and the trace among the frames
// heard, as a sent one.
TEST_F(MonitorBlackBox, AFrameSentFromTheSendBoxShowsAsSentInTheMonitorTheTraceAndTheRecording)
{
    ASSERT_NO_FATAL_FAILURE(Launch(Traffic(50)));
    const std::string folder = Path("records");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/sent.asc";
    ASSERT_NO_FATAL_FAILURE(StartRecordingWithTheMenu(path, true));
    ASSERT_NO_FATAL_FAILURE(OpenMonitorAndChannel());
    Xdotool({"windowraise", m_window});
    m_adapter->ClearWire();
    FillSendBox("321", "2", {"5A", "A5"});
    Click(kSendButtonUnits);
    ASSERT_TRUE(m_adapter->WaitForWire("t32125AA5\r", kDeadline)) << "wire: " << m_adapter->Wire();
    std::this_thread::sleep_for(300ms); // the answer, and frames heard after it
    ChooseRecordingMenuItem();
    ASSERT_NO_FATAL_FAILURE(CloseChannel());
    EXPECT_TRUE(Boxes().empty());

    ASSERT_NO_FATAL_FAILURE(CopyTable());
    EXPECT_EQ(Cell("321 Tx", "Count"), "1");
    EXPECT_EQ(Cell("321 Tx", "B0"), "5A");
    EXPECT_EQ(Cell("321 Tx", "B1"), "A5");
    EXPECT_EQ(m_table.count("321"), 0u) << "the frame sent on a row of those heard";
    EXPECT_GT(std::stoul("0" + Cell("123", "Count")), 0u);
    Counters c;
    std::string status;
    ASSERT_NO_FATAL_FAILURE(CopyStatus(c, status));
    EXPECT_NE(status.find("| Sent 1, refused 0 |"), std::string::npos) << status;

    const std::string text = ReadFile(path);
    const std::regex sentLine(R"((^|\n) +\d+\.\d{6} 1  321             Tx   d 2 5A A5\n)");
    EXPECT_TRUE(std::regex_search(text, sentLine)) << text.substr(0, 600);
    const record::LogFile file = record::CheckLogFile(path);
    ASSERT_TRUE(file.error.empty()) << file.error;
    EXPECT_TRUE(file.contents.Complete()) << file.contents.badLine << ": " << file.contents.reason;
    int sent = 0, heard = 0;
    for (const record::LoggedFrame& f : file.contents.frames) {
        if (f.direction == record::Direction::Tx) {
            ++sent;
            EXPECT_EQ(f.frame.id, 0x321u);
        } else {
            ++heard;
        }
    }
    EXPECT_EQ(sent, 1);
    EXPECT_GT(heard, 0);

    // The trace holds it too, in order among the frames heard, as a sent frame:
    // copied as candump lines, it ends in " T".
    const std::string pid = std::to_string(m_program->Pid());
    const std::string traceWindow = OpenTraceWith({"ctrl+shift+t"});
    ASSERT_FALSE(traceWindow.empty()) << "Ctrl+Shift+T opened no trace";
    const std::string copied = CopyTraceLines(traceWindow, "(");
    const std::regex tracedSent(R"((^|\n)\(\d+\.\d{6}\) can0 321#5AA5 T\n)");
    EXPECT_TRUE(std::regex_search(copied, tracedSent)) << copied.substr(0, 600);
    EXPECT_NE(copied.find(" R\n"), std::string::npos) << "no frame heard in the trace";

    Focus(m_window);
    Keys({"Escape"});
    ExpectExitsCleanly();
}

// Option > Send Frame... by its shortcut, an identifier and data typed as a
// user types them (one digit a byte, the length left to follow), Enter: the
// frame goes out and the monitor shows it on its own Tx row.
TEST_F(MonitorBlackBox, AFrameTypedIntoSendFrameShowsAsSentInTheMonitor)
{
    ASSERT_NO_FATAL_FAILURE(Launch(Traffic(50)));
    ASSERT_NO_FATAL_FAILURE(OpenMonitorAndChannel());
    Xdotool({"windowraise", m_window});
    Focus(m_window);
    Keys({"ctrl+shift+f"});
    const auto dialog = [&] {
        std::stringstream found(
            Xdotool({"search", "--onlyvisible", "--pid", std::to_string(m_program->Pid()), "--name", "^Send Frame$"}));
        // The search finds the program's other windows too, whatever their names.
        for (std::string id; std::getline(found, id);)
            if (!id.empty() && FirstLine(Xdotool({"getwindowname", id})) == "Send Frame")
                return id;
        return std::string();
    };
    std::string shown;
    ASSERT_TRUE(Until([&] { return !(shown = dialog()).empty(); })) << "Ctrl+Shift+F showed no Send Frame dialog";
    // Keys sent before it is painted (black until then) would be lost.
    ASSERT_TRUE(Until([&] {
        const QImage img = Shot(shown);
        return !img.isNull() && DarkPixels(img) < img.width() * img.height() / 2;
    })) << "the Send Frame dialog was never painted";
    m_adapter->ClearWire();
    Focus(shown);
    Keys({"alt+i"});
    Type("123");
    Keys({"alt+d"});
    Type("1 2");
    Keys({"Return"});
    ASSERT_TRUE(m_adapter->WaitForWire("t12320102\r", kDeadline)) << "wire: " << m_adapter->Wire();
    std::this_thread::sleep_for(300ms);
    Keys({"Escape"}); // the dialog goes; the window stays
    ASSERT_NO_FATAL_FAILURE(CloseChannel());
    EXPECT_TRUE(Boxes().empty());

    ASSERT_NO_FATAL_FAILURE(CopyTable());
    EXPECT_EQ(Cell("123 Tx", "Count"), "1");
    EXPECT_EQ(Cell("123 Tx", "Len"), "2");
    EXPECT_EQ(Cell("123 Tx", "B0"), "01");
    EXPECT_EQ(Cell("123 Tx", "B1"), "02");

    Focus(m_window);
    Keys({"Escape"});
    ExpectExitsCleanly();
}

// A CAN database, opened as a user does: File > Open Database..., its path
// typed into the file dialog. The monitor then names the row of a message it
// defines, beside the identifier, and shows its signals decoded from the
// frames the adapter sends (the Counter pattern: bytes 2 to 7 repeat the
// identifier's bytes, lowest first).
TEST_F(MonitorBlackBox, ADatabaseOpenedFromTheFileMenuNamesAndDecodesTheMonitorsRow)
{
    sim::PeriodicFrame plan;
    plan.id = 0x123;
    plan.length = 8;
    plan.periodMs = 20;
    plan.pattern = sim::Pattern::Counter;
    sim::Options options;
    options.frames = {plan};
    ASSERT_NO_FATAL_FAILURE(Launch(options));
    ASSERT_NO_FATAL_FAILURE(
        OpenDatabaseFile("car.dbc", "VERSION \"\"\n\nBU_: Node\n\nBO_ 291 Counted: 8 Node\n"
                                    " SG_ IdWord : 16|16@1+ (0.5,0) [0|100] \"mm\" Node\n" // 0x0123 x 0.5, past 100
                                    " SG_ IdHigh : 31|8@0+ (1,0) [0|0] \"\" Node\n"
                                    "\nVAL_ 291 IdHigh 1 \"One\" ;\n"));
    ASSERT_NO_FATAL_FAILURE(CopyDecodedMonitor());
    EXPECT_EQ(m_column["Name"], m_column["ID"] + 1) << "the name is not beside the identifier";
    EXPECT_EQ(Cell("123", "Name"), "Counted");
    EXPECT_EQ(Cell("123", "Signals"), "IdWord=145.5 mm!, IdHigh=One");
    ASSERT_NO_FATAL_FAILURE(CloseChannel());

    Focus(m_window);
    Keys({"Escape"});
    ExpectExitsCleanly();
}

// The database and the plot together, as a user reaches them: a database
// opened from the File menu names the adapter's counting frames in the
// monitor and decodes their count; Ctrl+Shift+P, the signal's name typed
// into the plot's search field and Enter plot it, and the line moves as the
// count goes up: two pictures a second apart differ where it is drawn.
TEST_F(MonitorBlackBox, ADatabaseSignalIsDecodedInTheMonitorAndPlottedAsItChanges)
{
    sim::Options options;
    options.frames = sim::ManyIds(1, 2, 20); // 100: bytes 0 and 1 count the frames sent
    ASSERT_NO_FATAL_FAILURE(Launch(options));
    ASSERT_NO_FATAL_FAILURE(OpenDatabaseFile("count.dbc", "VERSION \"\"\n\nBU_: Node\n\nBO_ 256 Counting: 2 Node\n"
                                                          " SG_ Sent : 0|16@1+ (1,0) [0|0] \"frames\" Node\n"));
    ASSERT_NO_FATAL_FAILURE(CopyDecodedMonitor());
    EXPECT_EQ(Cell("100", "Name"), "Counting");
    // The count decoded is the one the row's bytes hold (low byte first).
    const std::string b0 = Cell("100", "B0"), b1 = Cell("100", "B1");
    EXPECT_EQ(Cell("100", "Signals"),
              "Sent=" + std::to_string(std::stoul(b1, nullptr, 16) * 256 + std::stoul(b0, nullptr, 16)) + " frames");

    const std::string plotWindow = OpenPlot();
    ASSERT_FALSE(plotWindow.empty()) << "View > Plot opened no window";
    const auto line = [](const QImage& img) { return PixelsOf(img, kFirstSignal); };
    const std::set<std::pair<int, int>> first = PlotFirstSignal(plotWindow, "Counting.Sent");
    ASSERT_GT(first.size(), 100u);
    std::this_thread::sleep_for(1s);
    const std::set<std::pair<int, int>> second = line(Shot(plotWindow));
    EXPECT_GT(second.size(), 100u);
    std::size_t moved = 0;
    for (const auto& p : second)
        moved += first.count(p) == 0;
    EXPECT_GT(moved, 20u) << "pixels of the line new in the second picture";
    ASSERT_NO_FATAL_FAILURE(CloseChannel());

    Focus(m_window);
    Keys({"Escape"});
    ExpectExitsCleanly();
}

// Recording, done by a user with the keyboard: File > Record to File..., a
// path typed into the file dialog (Qt's own here) and a format chosen in it,
// frames flowing for a while, then File > Stop Recording. The indicator right
// of Send is painted while the file grows and holds still once it is stopped;
// the file is complete and holds only frames the adapter sent, of every kind
// it sends, each identifier's counter going up by one from frame to frame.
TEST_F(BlackBox, RecordingFromTheFileMenuWritesTheFramesTheAdapterSent)
{
    // The Counter pattern: bytes 0-1 count the identifier's frames (low byte
    // first), the others repeat its bytes, lowest first.
    auto plan = [](uint32_t id, int length, int periodMs, bool stamp, bool extended, bool remote) {
        sim::PeriodicFrame f;
        f.id = id;
        f.length = length;
        f.periodMs = periodMs;
        f.timestamp = stamp;
        f.extended = extended;
        f.remote = remote;
        f.pattern = sim::Pattern::Counter;
        return f;
    };
    sim::Options options;
    options.frames = {plan(0x123, 8, 20, true, false, false),    plan(0x18DAF110, 8, 30, false, true, false),
                      plan(0x456, 0, 40, false, false, false),   plan(0x7E0, 2, 40, true, false, true),
                      plan(0x1FFFFFFF, 5, 50, true, true, true), plan(0x00000001, 3, 50, true, true, false)};
    ASSERT_NO_FATAL_FAILURE(Launch(options));
    ASSERT_NO_FATAL_FAILURE(OpenWithTraffic());
    const std::string folder = Path("records");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);

    auto indicator = [&](QImage* shot = nullptr) {
        QImage img;
        Until([&] { return !(img = Shot(m_window)).isNull(); });
        if (shot)
            *shot = img;
        return img.copy(Area(kRecordingIndicatorUnits));
    };
    // Before: nothing there but the window's background.
    QImage window;
    const QImage before = indicator(&window);
    ASSERT_FALSE(before.isNull());
    const QRgb background = window.pixel(Area(kRecordingIndicatorUnits).topLeft() - QPoint(2, 2));
    int painted = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            painted += before.pixel(x, y) != background;
    EXPECT_EQ(painted, 0) << "the indicator's place is painted before any recording";

    const struct {
        const char* typed;
        bool chooseAsc;
        const char* file;
        record::LogFormat format;
    } rounds[] = {
        {"bus", false, "bus.log", record::LogFormat::Candump}, // the default format's extension is added
        {"bus-vector", true, "bus-vector.asc", record::LogFormat::Asc},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.file);
        const std::string path = folder + "/" + round.file;
        const auto wallBefore = std::chrono::system_clock::now();
        ASSERT_NO_FATAL_FAILURE(StartRecordingWithTheMenu(folder + "/" + round.typed, round.chooseAsc));

        // While recording: text in the indicator's place, changing as the count goes up.
        QImage first, shown;
        ASSERT_TRUE(Until([&] {
            if (first.isNull()) {
                first = indicator();
                return false;
            }
            shown = indicator();
            return shown.size() == first.size() && shown != first && DarkPixels(shown) > 30;
        })) << "no indicator painted right of Send, or one that does not count";
        EXPECT_TRUE(Boxes().empty());
        std::this_thread::sleep_for(1500ms); // frames of every kind, many times each

        auto counted = [&] {
            m_rows->Update();
            const auto row = m_rows->Row("123");
            return row && row->size() == 12 ? std::atoi((*row)[11].c_str()) : -1;
        };
        ChooseRecordingMenuItem();
        const int countedAtStop = counted();
        // Stopped: the indicator still says what the file holds, and no longer
        // changes while frames keep coming; neither does the file.
        QImage last;
        auto stillSince = Clock::now();
        ASSERT_TRUE(Until([&] {
            const QImage now = indicator();
            if (now != last) {
                last = now;
                stillSince = Clock::now();
            }
            return Clock::now() - stillSince >= 1500ms;
        })) << "the indicator keeps changing after File > Stop Recording";
        EXPECT_GT(DarkPixels(last), 30) << "the indicator went after stopping";
        const auto wallAfter = std::chrono::system_clock::now();
        const std::string text = ReadFile(path);
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(ReadFile(path).size(), text.size()) << "the file grows after File > Stop Recording";
        EXPECT_GT(counted(), countedAtStop) << "frames stopped coming, so the stillness says nothing";

        const record::LogFile file = record::CheckLogFile(path);
        ASSERT_TRUE(file.error.empty()) << file.error;
        const record::LogContents& log = file.contents;
        EXPECT_TRUE(log.Complete()) << log.badLine << ": " << log.reason;
        EXPECT_EQ(log.format, round.format);
        ASSERT_GT(log.frames.size(), 0u);
        if (round.format == record::LogFormat::Candump) {
            EXPECT_EQ(log.interfaceName, "can0");
        }
        std::map<std::size_t, unsigned> seen;      // frames of each plan
        std::map<std::size_t, unsigned> lastCount; // the counter in its last frame
        int64_t previous = 0;
        for (std::size_t k = 0; k < log.frames.size(); ++k) {
            const frame::CanFrame& f = log.frames[k].frame;
            std::size_t which = options.frames.size();
            for (std::size_t p = 0; p < options.frames.size(); ++p) {
                const sim::PeriodicFrame& want = options.frames[p];
                if (f.id == want.id && f.extended == want.extended && f.remote == want.remote &&
                    f.length == want.length)
                    which = p;
            }
            ASSERT_LT(which, options.frames.size()) << "frame " << k << " is none the adapter sends";
            ++seen[which];
            if (!f.remote && f.length >= 2) {
                for (int i = 2; i < f.length; ++i) {
                    ASSERT_EQ(f.data[static_cast<std::size_t>(i)], static_cast<uint8_t>(f.id >> (8 * ((i - 2) % 4))))
                        << "frame " << k << " byte " << i;
                }
                const unsigned count = f.data[0] | f.data[1] << 8;
                if (seen[which] > 1) {
                    ASSERT_EQ(count, (lastCount[which] + 1) & 0xFFFF) << "frame " << k << ": a frame lost or doubled";
                }
                lastCount[which] = count;
            }
            // Times in order: since 1970 in a candump log, within the recording.
            const int64_t t = log.frames[k].timeMicros;
            ASSERT_GE(t, previous) << "frame " << k;
            previous = t;
            if (round.format == record::LogFormat::Candump) {
                ASSERT_GE(t,
                          std::chrono::duration_cast<std::chrono::microseconds>(wallBefore.time_since_epoch()).count())
                    << "frame " << k;
                ASSERT_LE(t,
                          std::chrono::duration_cast<std::chrono::microseconds>(wallAfter.time_since_epoch()).count())
                    << "frame " << k;
            } else {
                ASSERT_LE(t, std::chrono::duration_cast<std::chrono::microseconds>(wallAfter - wallBefore).count())
                    << "frame " << k;
            }
        }
        EXPECT_EQ(seen.size(), options.frames.size()) << "not every kind the adapter sends was recorded";
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(BlackBox, RefusedOpeningEndsWithARedLamp)
{
    sim::Options options = Traffic(50);
    options.mode = sim::Mode::RefuseAll;
    ASSERT_NO_FATAL_FAILURE(Launch(options));

    Click(kOpenCanUnits);
    // The bit rate is refused, also once the channel is closed: the opening stops there.
    ASSERT_TRUE(m_adapter->WaitForWire("S4\rC\rS4\r", kDeadline)) << "wire: " << m_adapter->Wire();
    // The opening is over once the program stops writing.
    std::string wire;
    auto quietSince = Clock::now();
    ASSERT_TRUE(Until([&] {
        const std::string now = m_adapter->Wire();
        if (now != wire) {
            wire = now;
            quietSince = Clock::now();
        }
        // Boxes would hold the program up.
        CloseBoxes();
        return Clock::now() - quietSince >= 2s;
    })) << "the program keeps writing: "
        << m_adapter->Wire();
    std::string seen;
    EXPECT_TRUE(LampSettles(LampColour::Red, &seen)) << seen;
    EXPECT_TRUE(m_program->Running());
    EXPECT_FALSE(Title().empty());
}

std::string ChannelClosedTitle()
{
    return "Quillmote:: Serial Port " + std::to_string(kPort) + " (OPEN), CAN Port (CLOSED)";
}

// An adapter that refuses every line (with Adapter Time Stamps on), unplugged
// and plugged back in: each press of Open CAN Port gives one box and a closed
// channel, the program writes only the opening's lines and stays idle after.
TEST_F(BlackBox, AnAdapterRefusingEverythingGivesOneBoxPerPressAcrossAReplug)
{
    sim::Options options = Traffic(50);
    options.mode = sim::Mode::RefuseAll;
    ASSERT_NO_FATAL_FAILURE(StartAdapter(options));
    platform::WriteProfileInt("CANPort", "AdapterTimeStamps", 1);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press == 0 ? "first press" : "after the replug");
        if (press == 1) {
            m_adapter->HangUp();
            ASSERT_TRUE(Until([&] { return !Boxes().empty(); })) << "no box for the device gone";
            CloseBoxes();
            ASSERT_TRUE(m_adapter->Start()); // the same port number again
        }
        m_adapter->ClearWire();
        const std::size_t boxesBefore = m_boxesSeen.size();
        Click(kOpenCanUnits);
        std::vector<std::string> boxes;
        ASSERT_TRUE(Until([&] { return !(boxes = Boxes()).empty(); })) << "no box; wire: " << m_adapter->Wire();
        EXPECT_GT(YellowPixels(PaintedBox(boxes[0])), 50) << "not the refusal's box";
        CloseBoxes();
        // Then quiet: no other box, nothing more written, the program idle.
        ASSERT_NO_FATAL_FAILURE(ExpectIdleFor(3s));
        EXPECT_EQ(m_boxesSeen.size(), boxesBefore + 1) << "message boxes for one press";
        EXPECT_EQ(m_adapter->Wire(), "S4\rC\rS4\r");
        EXPECT_EQ(Title(), ChannelClosedTitle());
        std::string seen;
        EXPECT_TRUE(LampSettles(LampColour::Red, &seen)) << seen;
    }
}

// An adapter that starts with its channel open refuses the bit rate until it
// is closed: the opening closes it, asks again, and opens it.
TEST_F(BlackBox, AnAdapterLeftOpenIsClosedAndOpensAtTheBitRateAsked)
{
    sim::Options options = Traffic(50);
    options.openAtStart = true;
    options.strict = true;
    ASSERT_NO_FATAL_FAILURE(Launch(options));
    ASSERT_NO_FATAL_FAILURE(OpenWithTraffic());
    EXPECT_EQ(m_adapter->Wire().substr(0, 10), "S4\rC\rS4\rO\r");
    EXPECT_EQ(m_adapter->BitRate(), 4);
    std::string seen;
    EXPECT_TRUE(LampSettles(LampColour::Green, &seen)) << seen;
    EXPECT_TRUE(Boxes().empty());
}

// A refused open command: one box, and the title says the channel is closed.
TEST_F(BlackBox, RefusedOpenCommandGivesOneBoxAndAClosedChannel)
{
    ASSERT_NO_FATAL_FAILURE(Launch(Traffic(50), [](const std::string& line) -> std::optional<std::string> {
        if (line == "O")
            return std::string("\a");
        return std::nullopt;
    }));
    Click(kOpenCanUnits);
    std::vector<std::string> boxes;
    ASSERT_TRUE(Until([&] { return !(boxes = Boxes()).empty(); })) << "no box; wire: " << m_adapter->Wire();
    EXPECT_GT(YellowPixels(PaintedBox(boxes[0])), 50) << "not the refusal's box";
    CloseBoxes();
    EXPECT_TRUE(TitleBecomes(ChannelClosedTitle())) << "title: " << Title();
    std::string seen;
    EXPECT_TRUE(LampSettles(LampColour::Red, &seen)) << seen;
    EXPECT_EQ(m_adapter->Wire(), "S4\rO\r");
    EXPECT_EQ(m_boxesSeen.size(), 1u);
}

// Closing the channel from the menu sticks, even when the adapter follows its
// answer to the close command with a run of BELL bytes.
TEST_F(BlackBox, CloseCanPortStaysClosedWhateverRefusalsFollow)
{
    sim::Options options = Traffic(50);
    options.bellsAfterClose = 8;
    ASSERT_NO_FATAL_FAILURE(Launch(options));
    ASSERT_NO_FATAL_FAILURE(OpenWithTraffic());
    m_adapter->ClearWire();
    ChooseOptionMenuItem(3); // Close CAN Port
    ASSERT_TRUE(m_adapter->WaitForWire("C\r", kDeadline)) << "wire: " << m_adapter->Wire();
    EXPECT_TRUE(TitleBecomes(ChannelClosedTitle())) << "title: " << Title();
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(m_adapter->Wire(), "C\r");
    EXPECT_FALSE(m_adapter->ChannelOpen());
    EXPECT_EQ(Title(), ChannelClosedTitle());
    EXPECT_TRUE(Boxes().empty());
}

// Unplugging: with frames flowing, with the answer to a sent frame still to
// come, and while the opening waits for the adapter's answer.
enum class Unplugged { WithFramesFlowing, WithAnAnswerPending, WhileTheOpeningWaits };

const char* Name(Unplugged u)
{
    switch (u) {
    case Unplugged::WithFramesFlowing: return "WithFramesFlowing";
    case Unplugged::WithAnAnswerPending: return "WithAnAnswerPending";
    case Unplugged::WhileTheOpeningWaits: return "WhileTheOpeningWaits";
    }
    return "?";
}

void PrintTo(Unplugged u, std::ostream* os)
{
    *os << Name(u);
}

class Unplug : public BlackBox, public ::testing::WithParamInterface<Unplugged> {};

TEST_P(Unplug, GivesOneBoxClosesBothPortsAndLeavesTheProgramIdle)
{
    // Answers that would come later than the unplugging.
    constexpr int kLate = 5000;
    switch (GetParam()) {
    case Unplugged::WithFramesFlowing:
        ASSERT_NO_FATAL_FAILURE(Launch(Traffic(20)));
        ASSERT_NO_FATAL_FAILURE(OpenWithTraffic());
        break;
    case Unplugged::WithAnAnswerPending:
        ASSERT_NO_FATAL_FAILURE(Launch(Traffic(20)));
        ASSERT_NO_FATAL_FAILURE(OpenWithTraffic());
        m_adapter->SetAnswerDelay(kLate);
        m_adapter->ClearWire();
        FillSendBox("7DF", "2", {"01", "AB"});
        Click(kSendButtonUnits);
        ASSERT_TRUE(m_adapter->WaitForWire("t7DF201AB\r", kDeadline)) << "wire: " << m_adapter->Wire();
        break;
    case Unplugged::WhileTheOpeningWaits: {
        sim::Options options = Traffic(20);
        options.answerDelayMs = kLate;
        ASSERT_NO_FATAL_FAILURE(Launch(options));
        Click(kOpenCanUnits);
        // The bit-rate line is out; its answer is not.
        ASSERT_TRUE(m_adapter->WaitForWire("S4\r", kDeadline)) << "wire: " << m_adapter->Wire();
        break;
    }
    }
    // Well within the reply time-out of one second after the last line went out,
    // so no time-out box can come first.
    m_adapter->HangUp();
    ASSERT_NO_FATAL_FAILURE(ExpectOneLostDeviceBox(0, 3s));
}

TEST_F(UnderAWindowManager, MainWindowComesBackWhereItWas)
{
    using Stored = std::array<int, 3>;
    const auto stored = [] {
        return Stored{platform::GetProfileInt("WindowPos", "X", -1), platform::GetProfileInt("WindowPos", "Y", -1),
                      platform::GetProfileInt("WindowPos", "cx", -1)};
    };
    std::vector<Stored> runs;
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        if (run == 0) {
            // Moved and widened by the user, through the window manager.
            const std::string shell = Xdotool({"getwindowgeometry", "--shell", m_window});
            const std::size_t at = shell.find("HEIGHT=");
            ASSERT_NE(at, std::string::npos) << shell;
            const std::string height = FirstLine(shell.substr(at + 7));
            Xdotool({"windowmove", "--sync", m_window, "100", "80"});
            Xdotool({"windowsize", "--sync", m_window, "800", height});
            std::this_thread::sleep_for(300ms);
        }
        Focus(m_window);
        Keys({"Escape"});
        ASSERT_NO_FATAL_FAILURE(ExpectExitsCleanly());
        runs.push_back(stored());
    }
    // The first run's frame: where the user put it, the frame's edge a little
    // left of and above the inside, which the user sized to 800.
    EXPECT_GE(runs[0][0], 80);
    EXPECT_LE(runs[0][0], 100);
    EXPECT_GE(runs[0][1], 30);
    EXPECT_LE(runs[0][1], 80);
    EXPECT_GE(runs[0][2], 800);
    EXPECT_LE(runs[0][2], 820);
    for (int run = 1; run < 4; ++run)
        EXPECT_EQ(runs[static_cast<std::size_t>(run)], runs[0]) << "start " << run + 1 << " moved the window";
}

// The bus monitor closed at 1600 x 1100 (on a larger screen) opens on this one
// of 1280 x 1024 with its whole frame on it: title bar and status line in view.
TEST_F(UnderAWindowManager, BusMonitorFromALargerScreenFitsThisOne)
{
    platform::WriteProfileInt("BusMonitor", "Open", 1);
    platform::WriteProfileInt("BusMonitor", "X", 0);
    platform::WriteProfileInt("BusMonitor", "Y", 0);
    platform::WriteProfileInt("BusMonitor", "Width", 1600);
    platform::WriteProfileInt("BusMonitor", "Height", 1100);
    ASSERT_NO_FATAL_FAILURE(StartProgram(false)); // the monitor covers the main window
    std::string monitor;
    ASSERT_TRUE(Until([&] {
        monitor = FirstLine(Xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(m_program->Pid()),
                                     "--name", "^Bus Monitor$"}));
        return !monitor.empty();
    })) << "no bus monitor";
    const QRect screen(0, 0, 1280, 1024);
    QRect frame;
    // Framed, and then fitted: the window manager frames it after it is shown.
    EXPECT_TRUE(Until([&] {
        frame = Frame(monitor);
        return !frame.isEmpty() && screen.contains(frame);
    })) << "frame "
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    // As large as the screen lets it be.
    EXPECT_TRUE(frame.width() == 1280 || frame.height() == 1024)
        << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    // Esc in the main window ends the program. The window manager may hand the
    // focus over from the monitor late on a busy machine, and an Esc that
    // reaches the monitor closes only the monitor: send it again until it ends.
    for (int attempt = 0; attempt < 5 && m_program->Running(); ++attempt) {
        Focus(m_window);
        Keys({"Escape"});
        Until([&] { return !m_program->Running(); }, 2s);
    }
    ExpectExitsCleanly();
}

INSTANTIATE_TEST_SUITE_P(BlackBox, Unplug,
                         ::testing::Values(Unplugged::WithFramesFlowing, Unplugged::WithAnAnswerPending,
                                           Unplugged::WhileTheOpeningWaits),
                         [](const ::testing::TestParamInfo<Unplugged>& p) { return std::string(Name(p.param)); });

} // namespace
