// The live channel's history in the real program under Xvfb: File > Open
// Log... neither takes a file without frames nor drops what the channel
// brings meanwhile.
#include "tests/blackbox.h"

namespace {

// A text file opened as a log is refused with a box, and the monitor goes on
// showing the live rows. A real log shown while frames come, then File > Back
// to Live: the trace holds every live frame, those that came while the log
// was shown included (each identifier's counter, in its first two bytes,
// goes up by one from line to line), and the monitor counted every one.
TEST_F(MonitorBlackBox, OpenLogRefusesAFileWithoutFramesAndBackToLiveShowsEveryLiveFrame)
{
    const std::string notes = Path("notes.log"), log = Path("other.log");
    std::ofstream(notes) << "Things to check on the bench\nthe termination\nthe bit rate\n";
    std::ofstream(log) << "(1436509052.249713) can0 123#DEADBEEF R\n(1436509052.279713) can0 123#DEADBEF0 R\n";

    std::string traceWindow;
    ASSERT_NO_FATAL_FAILURE(OpenViewsOnLiveTraffic(traceWindow));
    ASSERT_TRUE(Until([&] { return ShownIds().count("100") == 1; })) << "no live frames in the monitor";

    ASSERT_NO_FATAL_FAILURE(OpenLogWithKeys(notes));
    // The box is captioned as the dialog was: "Open Log".
    const auto box = [&] {
        return FirstLine(Xdotool(
            {"search", "--all", "--onlyvisible", "--pid", std::to_string(m_program->Pid()), "--name", "^Open Log$"}));
    };
    std::string shown;
    ASSERT_TRUE(Until([&] { return !(shown = box()).empty(); })) << "a file without frames gave no message";
    EXPECT_GT(YellowPixels(PaintedBox(shown)), 50) << "not a warning";
    auto pressedAt = Clock::now() - 1h;
    ASSERT_TRUE(Until([&] {
        if (box().empty())
            return true;
        if (Clock::now() - pressedAt > 3s) {
            Focus(shown);
            Keys({"Return"});
            pressedAt = Clock::now();
        }
        return false;
    })) << "the box did not close";
    EXPECT_EQ(ShownIds(), (std::set<std::string>{"100", "101", "102"})) << "the live rows stay";
    EXPECT_EQ(BannerPixels(m_monitor), 0);

    ASSERT_NO_FATAL_FAILURE(OpenLogWithKeys(log));
    ASSERT_TRUE(Until([&] { return ShownIds() == std::set<std::string>{"123"}; })) << "the log is not shown";
    std::this_thread::sleep_for(1500ms); // live frames keep coming meanwhile
    ASSERT_NO_FATAL_FAILURE(BackToLiveWithKeys());
    ASSERT_NO_FATAL_FAILURE(CloseChannel());

    const std::string copied = CopyTraceLines(traceWindow, "(");
    std::stringstream lines(copied);
    std::map<std::string, unsigned long> next, frames;
    for (std::string line; std::getline(lines, line);) {
        char id[16] = {}, data[32] = {};
        unsigned long long secs = 0, micros = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "(%llu.%6llu) can0 %15[0-9A-F]#%31[0-9A-F]", &secs, &micros, id, data), 4)
            << line;
        const unsigned long counter =
            std::stoul(std::string(data, 2), nullptr, 16) + 256 * std::stoul(std::string(data + 2, 2), nullptr, 16);
        if (next.count(id)) {
            EXPECT_EQ(counter, next[id]) << "a frame of " << id << " missing before: " << line;
        }
        next[id] = counter + 1;
        ++frames[id];
    }
    ASSERT_EQ(next.size(), 3u) << copied.substr(0, 300);
    EXPECT_GT(frames["100"], 75u) << "a frame every 20 ms for longer than the log was shown";
    ShownIds();
    for (const auto& [id, count] : frames)
        EXPECT_EQ(Cell(id, "Count"), std::to_string(count)) << id;
    EXPECT_TRUE(Boxes().empty());
}

} // namespace
