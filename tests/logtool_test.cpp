// quillmote-log as users run it: the built binary on real databases and on
// logs this program writes, its output files, messages and exit codes.
#include "dbc/codec.h"
#include "dbc/reader.h"
#include "plot/signalexport.h"
#include "record/logformat.h"
#include "stream/databaseset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Each test works in its own temporary folder from the LogTool fixture: it writes small logs and
// databases there, runs the tool on them and compares exit status and output with what it expects.
// Logs mostly come from CandumpLine, which uses the same formatter as the recorder. Expected
// results are either worked out by hand or taken from the project's own readers and signal export,
// so a change in those can show up here as well. Run starts the program for every test but the
// terminal one, which spawns it itself because it needs a pseudo-terminal as standard error.
extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kDbcDir = QUILLMOTE_DBC_DIR;
const std::string kHostileDir = QUILLMOTE_HOSTILE_DIR;

// What one run of the binary left behind. The status stays -1 when the program could not be
// started, a value no exit code or signal gives, so a later comparison with 0, 1 or 2 still fails.
struct Result {
    int status = -1;
    std::string out, err;
};

// Reads in binary so that line ends and stray bytes are compared as they are. A file that cannot
// be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, destroyed at the end of the statement, so the text is flushed and the
// file closed before the caller starts the program on it. An existing file is replaced.
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Owns the temporary folder of one test and runs the binary in it. GoogleTest makes a new fixture
// object for each test, so files of one test are not seen by another and names may repeat between
// tests.
class LogTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's in place, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/quillmote-log-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        // The overload with an error code does not throw, so a folder that cannot be removed
        // leaves the test's result as it was.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    // Runs the binary with `args`; standard input from `input` (a file) when given.
    Result Run(const std::vector<std::string>& args, const std::string& input = "/dev/null")
    {
        // Both names are the same for every run: the next Run truncates them, which is why their
        // text is copied into the Result. A test must not use "stdout" or "stderr" for files of
        // its own.
        const std::string out = Path("stdout"), err = Path("stderr");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The strings own the memory that argv points into, so this vector must not grow or change
        // once the pointers are taken. The first entry is the program's own name, and the list has
        // to end with a null pointer.
        std::vector<std::string> all{QUILLMOTE_LOG_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        Result r;
        // posix_spawn returns the error number itself and does not report through errno. The file
        // actions are released on both ways out.
        if (posix_spawn(&pid, QUILLMOTE_LOG_BINARY, &actions, nullptr, argv.data(), environ) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            ADD_FAILURE() << "cannot start " << QUILLMOTE_LOG_BINARY;
            return r;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A death by signal becomes 128 plus the signal number, as shells report it: an abort,
        // signal 6, gives 134 and cannot pass for an ordinary exit code of 0, 1 or 2.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = ReadFile(out);
        r.err = ReadFile(err);
        return r;
    }

    std::string m_dir;
};

// A frame as the recorder hands it to the line formatters.
frame::CanFrame Frame(uint32_t id, std::vector<uint8_t> data, bool extended = false, bool tx = false)
{
    frame::CanFrame f;
    f.id = id;
    f.extended = extended;
    f.length = static_cast<uint8_t>(data.size());
    // Nothing checks the size here: the caller must not pass more bytes than the frame's array
    // holds.
    std::copy(data.begin(), data.end(), f.data.begin());
    f.direction = tx ? frame::Direction::Tx : frame::Direction::Rx;
    return f;
}

// The formatter fills the buffer and returns the number of characters, which bounds the string, so
// no terminating zero is needed. The text already ends in a newline; callers join lines without
// adding one.
std::string CandumpLine(const frame::CanFrame& f, int64_t us, const std::string& iface = "can0")
{
    char line[record::kMaxLineSize];
    return std::string(line, record::FormatCandumpLine(f, us, iface, line));
}

// A log as the recorder writes it: standard and 29-bit, data and remote,
// heard and sent, every length, on two interfaces, times with sub-millisecond parts.
std::string MixedCandumpLog(int frames)
{
    std::string log;
    int64_t t = 1436509052249713;
    for (int k = 0; k < frames; ++k) {
        frame::CanFrame f;
        // The properties repeat with different periods so that they meet in many combinations. The
        // length's period of 9 is a multiple of 3, however, so 29-bit frames get only the lengths
        // 1, 4 and 7; the others occur on standard frames alone.
        f.extended = k % 3 == 1;
        f.id = f.extended ? 0x18DAF100u + static_cast<uint32_t>(k % 7) : 0x100u + static_cast<uint32_t>(k % 11);
        f.remote = k % 13 == 5;
        f.length = static_cast<uint8_t>(k % 9);
        for (int b = 0; b < f.DataSize(); ++b)
            f.data[static_cast<std::size_t>(b)] = static_cast<uint8_t>(k * 7 + b);
        f.direction = k % 4 == 3 ? frame::Direction::Tx : frame::Direction::Rx;
        // Steps run from 123 to 1099 microseconds, so times strictly increase and seldom fall on a
        // whole millisecond; a conversion that rounded them would be seen.
        t += 123 + k % 977;
        log += CandumpLine(f, t, k % 5 == 2 ? "vcan1" : "can0");
    }
    return log;
}

// Checks the ASC file twice over: first by reading it with the project's own reader and comparing
// frame by frame with the source log, then by converting it back and comparing the text byte for
// byte.
TEST_F(LogTool, CandumpToAscAndBackIsExact)
{
    const std::string log = MixedCandumpLog(3000);
    WriteFile(Path("a.log"), log);
    const Result toAsc = Run({"convert", Path("a.log"), "-o", Path("a.asc")});
    ASSERT_EQ(toAsc.status, 0) << toAsc.err;
    EXPECT_EQ(toAsc.err, "") << "no progress when the standard error is not a terminal";

    // The ASC file as other tools read it: the same frames, directions and
    // channels, times from its date line.
    const std::string asc = ReadFile(Path("a.asc"));
    const record::LogFrames fromAsc = record::ReadAsc(asc);
    const record::LogFrames fromLog = record::ReadCandump(log);
    EXPECT_EQ(fromAsc.skipped, 0u) << fromAsc.firstSkippedLine << ": " << fromAsc.firstSkipReason;
    // The sizes must agree before the loop, which indexes both lists with the same number.
    ASSERT_EQ(fromAsc.frames.size(), fromLog.frames.size());
    const std::size_t dateEnd = asc.find('\n');
    // Times read from ASC count from the start given by its first line, while those from candump
    // are absolute, so the start is added before they are compared.
    const int64_t start = record::AscStartMicros(asc.substr(0, dateEnd));
    for (std::size_t k = 0; k < fromLog.frames.size(); ++k) {
        const record::LoggedFrame &a = fromAsc.frames[k], &c = fromLog.frames[k];
        // Fatal assertions end the test at the first difference; otherwise one shifted frame could
        // report thousands of them.
        ASSERT_EQ(frame::EncodeFrame(a.frame), frame::EncodeFrame(c.frame)) << k;
        ASSERT_EQ(start + a.timeMicros, c.timeMicros) << k;
        ASSERT_EQ(a.direction, c.direction) << k;
        ASSERT_EQ(a.channel, c.channel) << k;
    }
    EXPECT_NE(asc.find("\n// channel 1 = can0\n"), std::string::npos);
    EXPECT_NE(asc.find("\n// channel 2 = vcan1\n"), std::string::npos);

    const Result back = Run({"convert", Path("a.asc")});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, log);
    // ASC to ASC keeps the file too.
    const Result same = Run({"filter", Path("a.asc")});
    EXPECT_EQ(same.out, asc);
}

// Files of other tools: without directions, with DLC codes of 9 to F.
TEST_F(LogTool, OtherToolsLogsComeBackAsTheyWereWritten)
{
    // The first log has no direction letters and a remote frame without a length; the second has
    // one line with a direction among lines without. Coming back unchanged means that nothing is
    // filled in by default, neither an R nor a length.
    for (const std::string& log : {std::string("(1.000000) can0 123#11\n(1.500000) can1 1ABCDEF0#R\n"),
                                  std::string("(1.000000) can0 123#1122334455667788_9\n"
                                              "(2.000000) can0 123#1122334455667788_F T\n(3.000000) can0 123#R8_C\n")}) {
        SCOPED_TRACE(log);
        WriteFile(Path("b.log"), log);
        ASSERT_EQ(Run({"convert", Path("b.log"), "-o", Path("b.asc")}).status, 0);
        const Result back = Run({"convert", Path("b.asc")});
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(back.out, log);
    }
    // The project's file of DLC codes: its frames come back, its two faulty lines are told.
    const Result asc = Run({"convert", kHostileDir + "/dlc_9_to_f.log", "-o", Path("c.asc")});
    // Skipped lines are reported but do not make the run fail: the good frames are converted and
    // the status is 0.
    EXPECT_EQ(asc.status, 0);
    EXPECT_NE(asc.err.find("dlc_9_to_f.log:4: "), std::string::npos) << asc.err;
    EXPECT_NE(asc.err.find("the first of 2 lines"), std::string::npos) << asc.err;
    const Result back = Run({"convert", "-q", Path("c.asc")});
    EXPECT_EQ(back.out, "(1.000000) can0 123#1122334455667788_9\n(2.000000) can0 123#1122334455667788_F T\n"
                        "(3.000000) can0 123#R8_C\n");
    // An ASC file of another tool: channel N is named canN-1.
    const Result other = Run({"convert", kHostileDir + "/dlc_9_to_f.asc", "--ids", "123"});
    EXPECT_EQ(other.status, 0) << other.err;
    // A search backwards that may only match at position 0 is a test for "starts with": the output
    // begins directly with a frame.
    EXPECT_EQ(other.out.rfind("(", 0), 0u) << other.out;
    EXPECT_NE(other.out.find(" can0 123#1122334455667788_9 R\n"), std::string::npos) << other.out;
}

// The decoding is the program's own: the same CSV as the plot's Export
// Signals, for each real database, and hand-computed values where they are plain.
TEST_F(LogTool, DecodeWritesWhatTheSignalExportWrites)
{
    for (const std::string name : {"vw_mqb.dbc", "tesla_can.dbc", "ESR.dbc"}) {
        SCOPED_TRACE(name);
        auto database = std::make_shared<dbc::Database>();
        dbc::ReadError error;
        ASSERT_TRUE(dbc::ReadFile(kDbcDir + "/" + name, *database, error)) << error.Text();
        std::string log;
        int64_t t = 1700000000000000;
        // More frames than a decoding thread takes at once, for one of them: the
        // threads' pieces come back in the log's order.
        const int frames = name == "vw_mqb.dbc" ? 20000 : 400;
        for (int k = 0; k < frames; ++k) {
            // Goes round the first 12 messages of the database, so each database used here needs
            // at least that many. Messages longer than 8 bytes are cut to 8 just below.
            const dbc::Message& m = database->messages[static_cast<std::size_t>(k) % 12];
            frame::CanFrame f = Frame(m.CanId(), std::vector<uint8_t>(static_cast<std::size_t>(std::min(m.length, 8))),
                                      m.Extended());
            for (int b = 0; b < f.length; ++b)
                f.data[static_cast<std::size_t>(b)] = static_cast<uint8_t>(k * 31 + b * 17);
            log += CandumpLine(f, t += 1000);
        }
        log += CandumpLine(Frame(0x7FE, {1}), t += 1000); // no database knows it
        WriteFile(Path("d.log"), log);
        stream::DatabaseSet set;
        set.Add(database);
        std::ostringstream exported;
        // The reference comes from the same log file and database as the runs below, so the two
        // texts can be compared whole, the header included.
        ASSERT_EQ(plot::ExportSignalsCsv(Path("d.log"), set, exported).error, "");
        // With one thread and with three the text must be the same; a piece written out of turn
        // would differ here.
        for (const std::string threads : {"1", "3"}) {
            const Result r = Run({"decode", "--threads", threads, "--dbc", kDbcDir + "/" + name, Path("d.log")});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, exported.str()) << threads << " threads";
        }
    }
}

// A database of our own, with values worked out by hand.
constexpr const char* kEngineDbc = "VERSION \"\"\n"
                                   "BO_ 200 Engine: 8 ECU\n"
                                   " SG_ Speed : 0|16@1+ (0.5,0) [0|0] \"km/h\" X\n"
                                   " SG_ Gear : 16|8@1+ (1,0) [0|0] \"\" X\n"
                                   " SG_ Temp : 31|8@0- (1,-40) [0|0] \"degC\" X\n"
                                   "BO_ 2566844672 Brake: 2 ECU\n"
                                   " SG_ Pressure : 0|16@1+ (0.1,0) [0|0] \"bar\" X\n"
                                   "VAL_ 200 Gear 3 \"Drive\" 0 \"Park\" ;\n";

TEST_F(LogTool, DecodeChoosesSignalsTimesAndForms)
{
    // In a DBC file bit 31 of the number marks a 29-bit identifier: 2566844672 is 0x98FEF100, so
    // Brake is 18FEF100. Engine's 200 is 0xC8. Temp starts at bit 31 in big-endian order, which
    // makes it byte 3.
    WriteFile(Path("e.dbc"), kEngineDbc);
    std::string log;
    // Speed E803 = 1000 -> 500 km/h; Gear 3 (Drive); Temp byte 3 = 0x50 = 80 -> 40 degC.
    log += CandumpLine(Frame(0xC8, {0xE8, 0x03, 0x03, 0x50, 0, 0, 0, 0}), 10000000);
    log += CandumpLine(Frame(0x123, {1, 2}), 10500000);
    // Pressure 0x01F4 = 500 -> 50 bar; 29-bit 18FEF100.
    log += CandumpLine(Frame(0x18FEF100, {0xF4, 0x01}, true, true), 11000000);
    // Speed 0x0001 -> 0.5; Gear 0 (Park); Temp 0xD8 = -40 -> -80 degC.
    log += CandumpLine(Frame(0xC8, {0x01, 0x00, 0x00, 0xD8, 0, 0, 0, 0}), 12250000);
    WriteFile(Path("e.log"), log);

    Result r = Run({"decode", "--dbc", Path("e.dbc"), Path("e.log")});
    ASSERT_EQ(r.status, 0) << r.err;
    // A row fills only the columns of its own message and leaves the others empty. The frame 123
    // at 10.5 s is in no database and gets no row.
    EXPECT_EQ(r.out, "time_s,message,Engine.Speed,Engine.Gear,Engine.Temp,Brake.Pressure\n"
                     "10.000000,Engine,500,3,40,\n"
                     "11.000000,Brake,,,,50\n"
                     "12.250000,Engine,0.5,0,-80,\n");

    // A signal may be named alone or with its message. Relative times count from the log's first
    // frame at 10 s, not from the first row kept: --from 1 begins at 11 s, and Brake is written as
    // 1.000000.
    r = Run({"decode", "--dbc", Path("e.dbc"), "--signal", "Temp", "--signal", "Brake.Pressure", "--time",
             "relative", "--from", "1", Path("e.log")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "time_s,message,Engine.Temp,Brake.Pressure\n1.000000,Brake,,50\n2.250000,Engine,-80,\n");

    // With @ the limit is a time of the log itself, so 12 drops the Engine frame at 12.25 s.
    r = Run({"decode", "--dbc", Path("e.dbc"), "--message", "Engine", "--to", "@12", Path("e.log")});
    EXPECT_EQ(r.out, "time_s,message,Engine.Speed,Engine.Gear,Engine.Temp\n10.000000,Engine,500,3,40\n");

    // From the standard input the header names every message of the databases.
    r = Run({"decode", "--dbc", Path("e.dbc"), "-"}, Path("e.log"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "time_s,message,Engine.Speed,Engine.Gear,Engine.Temp,Brake.Pressure");

    // Values as the signal panes write them: with the digits of the factor.
    r = Run({"decode", "--dbc", Path("e.dbc"), "--format", "candump", Path("e.log")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Unlike the CSV, this form keeps the frame that no database knows, without a decoded part. A
    // factor of 0.5 gives one decimal, so 500 is written 500.0, while Gear and Temp with factor 1
    // have none.
    EXPECT_EQ(r.out, "(10.000000) can0 0C8#E803035000000000 R :: Engine: Speed=500.0 km/h, Gear=3 \"Drive\", "
                     "Temp=40 degC\n"
                     "(10.500000) can0 123#0102 R\n"
                     "(11.000000) can0 18FEF100#F401 T :: Brake: Pressure=50.0 bar\n"
                     "(12.250000) can0 0C8#010000D800000000 R :: Engine: Speed=0.5 km/h, Gear=0 \"Park\", "
                     "Temp=-80 degC\n");

    // Two databases: the first that knows a frame decodes it.
    WriteFile(Path("f.dbc"), "BO_ 291 Other: 2 N\n SG_ Word : 0|16@1+ (1,0) [0|0] \"\" X\n");
    // Identifier 123 is hexadecimal, 291 in the second database. Its bytes 01 02 read low byte
    // first are 0x0201, or 513. The header has no Engine or Brake columns, as no frame of theirs
    // is selected.
    r = Run({"decode", "--dbc", Path("e.dbc"), "--dbc", Path("f.dbc"), "--ids", "123", Path("e.log")});
    EXPECT_EQ(r.out, "time_s,message,Other.Word\n10.500000,Other,513\n");
}

// A KCD file decodes as the DBC file of the same bus does.
TEST_F(LogTool, DecodeReadsKcdDatabasesLikeDbcOnes)
{
    const std::string dir = QUILLMOTE_KCD_DIR;
    std::string log;
    log += CandumpLine(Frame(0x100, {0x30, 0x39, 0xB4, 0x53, 0xAF, 0x38, 0xED, 0x55}), 1000000);
    log += CandumpLine(Frame(0x18FEF100, {0x01, 0xAB, 0xCD, 0xEF, 0x00, 0x00, 0xC0, 0x3F}, true), 2000000);
    WriteFile(Path("k.log"), log);
    for (const std::string format : {"csv", "candump"}) {
        SCOPED_TRACE(format);
        const Result kcd = Run({"decode", "--dbc", dir + "/engine.kcd", "--format", format, Path("k.log")});
        const Result dbc = Run({"decode", "--dbc", dir + "/engine.dbc", "--format", format, Path("k.log")});
        ASSERT_EQ(kcd.status, 0) << kcd.err;
        ASSERT_EQ(dbc.status, 0) << dbc.err;
        // The 29-bit frame is checked only by this comparison; the first frame also has its text
        // spelled out below.
        EXPECT_EQ(kcd.out, dbc.out);
        if (format == "candump") {
            EXPECT_EQ(kcd.out.substr(0, kcd.out.find('\n')),
                      "(1.000000) can0 100#3039B453AF38ED55 R :: Engine: Speed=123.45 km/h, Temp=-78.0 degC, "
                      "Gear=3 \"D\", Torque=-100.0 Nm, Odd=22");
        }
    }
    WriteFile(Path("bad.kcd"), "<NetworkDefinition>\n  <Bus name=\"B\"><Message name=\"A\"/>");
    const Result bad = Run({"decode", "--dbc", Path("bad.kcd"), Path("k.log")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("bad.kcd:2:17: <Message name=\"A\"> has no attribute id"), std::string::npos) << bad.err;
}

TEST_F(LogTool, FilterByIdentifiersBusesAndTimes)
{
    std::string log;
    log += CandumpLine(Frame(0x100, {1}), 1000000, "can0");
    log += CandumpLine(Frame(0x7DF, {2}), 2000000, "can1");
    log += CandumpLine(Frame(0x18DAF110, {3}, true), 3000000, "can0");
    log += CandumpLine(Frame(0x7E8, {4}, false, true), 4000000, "can1");
    log += CandumpLine(Frame(0x101, {5}), 5000000, "can0");
    WriteFile(Path("g.log"), log);
    // Builds the expected text from the numbers of the log's lines, counted from 0, so a case
    // stays short. Lines come out in the log's order, whatever the order of the list.
    const auto lines = [&](std::initializer_list<int> which) {
        std::string out;
        std::istringstream in(log);
        std::string line;
        for (int k = 0; std::getline(in, line); ++k)
            if (std::find(which.begin(), which.end(), k) != which.end())
                out += line + "\n";
        return out;
    };
    const struct {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{"--ids", "100-1FF"}, lines({0, 4})},
        {{"--ids", "18DAF110x"}, lines({2})},
        {{"--ids", "!7DF, 7E8"}, lines({3})},
        {{"--ids", "0-7FF !7DF"}, lines({0, 3, 4})},
        {{"--bus", "can1"}, lines({1, 3})},
        {{"--bus", "1"}, lines({0, 2, 4})},
        {{"--bus", "can1", "--bus", "1"}, lines({0, 1, 2, 3, 4})},
        {{"--from", "1", "--to", "3"}, lines({1, 2})},
        {{"--from", "@3.5"}, lines({3, 4})},
        {{"--ids", "7xx", "--bus", "can1", "--to", "2.5"}, lines({1})},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"filter"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(Path("g.log"));
        const Result r = Run(args);
        SCOPED_TRACE(c.args.front() + " " + c.args[1]);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.expected);
    }
    // As ASC, with the channels it chose.
    const Result asc = Run({"filter", "--bus", "can1", "--output-format", "asc", Path("g.log")});
    const record::LogFrames read = record::ReadAsc(asc.out);
    ASSERT_EQ(read.frames.size(), 2u);
    // The channel is 2 although no frame of can0 is in the output: numbers follow the buses of the
    // log, not those that passed the filter.
    EXPECT_EQ(read.frames[0].channel, 2);
    EXPECT_EQ(read.frames[1].direction, record::Direction::Tx);
    EXPECT_NE(asc.out.find("// channel 2 = can1\n"), std::string::npos);

    // A filter that lets nothing through counts as a failure, so scripts can tell it from an empty
    // success.
    const Result none = Run({"filter", "--ids", "555", Path("g.log")});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("g.log: no frame matched"), std::string::npos) << none.err;
}

TEST_F(LogTool, StatsCountPeriodsLoadAndGaps)
{
    std::string log;
    // 100: every 10 ms for 3 s, with a silence of the whole bus from 1.5 s to 2.5 s;
    // 18DAF110: every 100 ms, 8 bytes.
    for (int64_t ms = 0; ms < 3000; ms += 10) {
        // Both limits are strict, so 1500 and 2500 still send. Identifier 100 gets 151 frames
        // before the silence and 50 after it, 201 in all; the other gets 16 and 5, or 21.
        if (ms > 1500 && ms < 2500)
            continue;
        log += CandumpLine(Frame(0x100, {1, 2}), 5000000000000000 + ms * 1000);
        if (ms % 100 == 0)
            log += CandumpLine(Frame(0x18DAF110, {1, 2, 3, 4, 5, 6, 7, 8}, true, true), 5000000000000000 + ms * 1000 + 1);
    }
    log += "(5000000003.000000) can0 123#0\n"; // not a frame
    WriteFile(Path("s.log"), log);
    const Result r = Run({"stats", "--bitrate", "250000", "--gap", "500", Path("s.log")});
    ASSERT_EQ(r.status, 0) << r.err;
    // 100: 201 frames; periods 10 ms but one of 1000 ms: min 10, max 1000, mean (199*10 + 1000)/200.
    EXPECT_NE(r.out.find("frames: 222 (21 29-bit, 0 remote, 21 sent); lines skipped: 1\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("identifiers: 2\n"), std::string::npos) << r.out;
    // The silence begins at the last frame of any identifier, the 29-bit one sent 1 microsecond
    // after 1500 ms, and ends at 2500 ms: 999.999 ms.
    EXPECT_NE(r.out.find("gaps over 500.000 ms (the whole bus silent): 1\n  at 5000000001.500001 s: 999.999 ms\n"),
              std::string::npos)
        << r.out;
    // Finds the table row that begins with the identifier; the newline before and the space after
    // keep 100 from matching inside a longer number. Without such a row the result is empty, the
    // numbers read from it stay 0 and the expectations fail.
    const auto row = [&](const std::string& id) {
        const auto at = r.out.find("\n" + id + " ");
        return at == std::string::npos ? std::string() : r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
    };
    std::istringstream a(row("100"));
    std::string id;
    uint64_t count = 0, gaps = 0;
    double minMs = 0, meanMs = 0, maxMs = 0, jitterMs = 0;
    a >> id >> count >> minMs >> meanMs >> maxMs >> jitterMs >> gaps;
    EXPECT_EQ(count, 201u);
    EXPECT_DOUBLE_EQ(minMs, 10);
    EXPECT_DOUBLE_EQ(maxMs, 1000);
    EXPECT_NEAR(meanMs, (199 * 10 + 1000) / 200.0, 0.001);
    // The single long period must weigh heavily. The standard deviation of these 200 periods is
    // about 69.8 ms, whereas their mean absolute deviation is only about 9.9 and would not pass.
    EXPECT_GT(jitterMs, 60);
    EXPECT_EQ(gaps, 1u);
    std::istringstream b(row("18DAF110"));
    b >> id >> count >> minMs >> meanMs >> maxMs;
    EXPECT_EQ(count, 21u);
    EXPECT_DOUBLE_EQ(minMs, 100);
    // The busiest second, the first: 100 standard frames of 2 bytes (75 bits at worst, as the bus monitor
    // counts) and 10 29-bit ones of 8 (160): 9100 bits of 250000.
    EXPECT_NE(r.out.find("max 3.64 %"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("s.log:"), std::string::npos) << "the skipped line is told";

    const Result perSecond = Run({"stats", "--per-second", "-q", Path("s.log")});
    // No bit rate is given in this run, and 1.82 % for 9100 bits corresponds to 500000 bit/s. The
    // next second holds 51 standard frames, from 1000 to 1500 ms, and 6 29-bit ones, which makes
    // 57.
    EXPECT_NE(perSecond.out.find("\nsecond,frames,bits,load_percent\n5000000000.000000,110,9100,1.82\n"
                                 "5000000001.000000,57,"),
              std::string::npos)
        << perSecond.out;
    EXPECT_EQ(perSecond.err, "");
}

// Mistakes are told with their place, and the exit status says which kind.
TEST_F(LogTool, ErrorsAndExitStatus)
{
    WriteFile(Path("ok.log"), CandumpLine(Frame(0x100, {1}), 1000000));
    WriteFile(Path("bad.dbc"), "BO_ 100 A: 8 N\nBO_ 100 B 8 N\n");
    WriteFile(Path("skip.log"), "(1.000000) can0 100#01\n(2.000000) can0 100#0\n");
    // Status 2 is for a command line that cannot be carried out as written, 1 for files that fail
    // while it is carried out. The same log with a faulty line appears twice: --strict turns the
    // skipped line into a failure, and without it the line is only reported and the status is 0.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err; // a piece of the standard error
    } cases[] = {
        {{}, 2, "which command?"},
        {{"play", "x"}, 2, "unknown command 'play'"},
        {{"stats", "--bogus", Path("ok.log")}, 2, "unknown option --bogus"},
        {{"stats"}, 2, "which log?"},
        {{"stats", Path("ok.log"), Path("ok.log")}, 2, "one log at a time"},
        {{"decode", Path("ok.log")}, 2, "decode needs at least one --dbc FILE"},
        {{"filter", "--ids", "10G", Path("ok.log")}, 2, "--ids '10G': Column 3: expected a hex digit"},
        {{"filter", "--from", "soon", Path("ok.log")}, 2, "--from and --to take seconds"},
        {{"stats", "--bitrate", "fast", Path("ok.log")}, 2, "--bitrate takes"},
        {{"convert", "--output-format", "blf", Path("ok.log")}, 2, "--output-format takes candump or asc"},
        {{"decode", "--dbc", Path("bad.dbc"), Path("ok.log")}, 1, "bad.dbc:2:"},
        {{"stats", Path("missing.log")}, 1, "missing.log: cannot be opened (No such file or directory)"},
        {{"stats", m_dir}, 1, "is a folder"},
        {{"stats", kDbcDir + "/ESR.dbc"}, 1, "neither a candump log nor an ASC file"},
        {{"filter", "--strict", Path("skip.log")}, 1, "skip.log:2: "},
        {{"filter", Path("skip.log")}, 0, "skip.log:2: "},
        {{"convert", "-o", m_dir + "/no/such/folder.asc", Path("ok.log")}, 1, "cannot be written"},
        {{"filter", Path("ok.log"), "-o", Path("ok.log")}, 2, "is the log being read"},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args);
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("quillmote-log", 0), 0u) << "every message names the program: " << r.err;
    }
    // The last case names the log as its own output. Opening that for writing would already have
    // emptied it, so the refusal has to come before.
    EXPECT_EQ(ReadFile(Path("ok.log")), CandumpLine(Frame(0x100, {1}), 1000000)) << "the log is kept";
    // Each command's help, and the program's, on the standard output.
    for (const std::string command : {"convert", "decode", "filter", "stats"}) {
        const Result r = Run({command, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("Usage: quillmote-log " + command + " ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("\n  --ids TEXT "), std::string::npos);
    }
    const Result help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Exit status: 0 done, 1 "), std::string::npos);
}

// The progress goes to a terminal (a real pseudo-terminal here), and only there:
// the runs above, with the standard error in a file, have none.
TEST_F(LogTool, ProgressOnlyOnATerminal)
{
    WriteFile(Path("p.log"), MixedCandumpLog(2000));
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Only the standard error is the terminal; the standard output goes to /dev/null, so what is
    // read from the master is the progress and messages alone. The child also closes its copy of
    // the master.
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    posix_spawn_file_actions_addclose(&actions, master);
    // argv takes pointers to non-const characters, so the texts are kept in strings that outlive
    // the spawn.
    std::string binary = QUILLMOTE_LOG_BINARY, command = "stats", log = Path("p.log");
    char* argv[] = {binary.data(), command.data(), log.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(slave);
    std::string seen;
    char buffer[4096];
    for (;;) { // until the child's end closes the terminal's last writer
        // The terminal is read to its end before waiting for the child, which could otherwise
        // block on a full terminal buffer while the test waits for it. Once the last slave end is
        // closed, read returns an error or 0 and the loop ends; the 30 seconds limit each wait for
        // output, not the whole run.
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0)
            break;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The carriage return takes the cursor back to the start of the line, so each report
    // overwrites the one before.
    EXPECT_NE(seen.find("\rquillmote-log: " + log + ": "), std::string::npos) << seen;
    EXPECT_NE(seen.find("%"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\r\033[K"), std::string::npos) << "the line is cleared at the end: " << seen;
}

} // namespace
