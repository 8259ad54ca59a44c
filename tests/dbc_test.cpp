// The DBC reader, and signals decoded from and encoded into frame bytes: small
// texts and hand-computed frames, and the real databases beside the project.
#include "dbc/codec.h"
#include "dbc/reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using dbc::ByteOrder;
using dbc::Database;
using dbc::ValueType;

// Reads a text that must be valid and hands back the database by value. The check is an EXPECT
// because gtest's ASSERT macros return without a value, which a function returning a Database
// cannot do. After a failure the test therefore goes on with whatever db holds.
Database Load(const std::string& text)
{
    Database db;
    dbc::ReadError error;
    EXPECT_TRUE(dbc::Read(text, "test.dbc", db, error)) << error.Text();
    return db;
}

// A database that holds every section the reader reads, and some it skips.
const char* const kSample = R"(VERSION "1.2"

NS_ :
    CM_
    BA_DEF_
    VAL_

BS_:

BU_: ECU Gateway Dash

VAL_TABLE_ OnOff 1 "On" 0 "Off" ;

BO_ 256 Engine: 8 ECU
 SG_ Speed : 7|16@0+ (0.01,0) [0|300] "km/h" Dash,Gateway
 SG_ Temp : 16|8@1- (0.5,-40) [-40|100] "degC" Dash
 SG_ Gear : 24|4@1+ (1,0) [0|0] "" Dash

BO_ 2566844672 Diag: 8 Gateway
 SG_ Page M : 0|8@1+ (1,0) [0|0] "" ECU
 SG_ PageA m0 : 8|16@1+ (1,0) [0|0] "" ECU
 SG_ PageB m1 : 8|24@1+ (1,0) [0|0] "" ECU
 SG_ Ratio : 39|32@0+ (1,0) [0|0] "" ECU

BO_TX_BU_ 256 : ECU,Gateway;

CM_ "the database's own comment";
CM_ BU_ ECU "a node";
CM_ BO_ 256 "Engine data,
sent every 100 ms; \"escaped\" \\";
CM_ SG_ 256 Speed "Vehicle speed";
BA_DEF_ BO_  "GenMsgCycleTime" INT 0 10000;
BA_DEF_ SG_  "GenSigStartValue" INT 0 100000;
BA_DEF_ BO_  "VFrameFormat" ENUM  "StandardCAN","ExtendedCAN","reserved","J1939PG";
BA_DEF_  "BusType" STRING ;
BA_DEF_DEF_  "GenMsgCycleTime" 0;
BA_DEF_DEF_  "GenSigStartValue" 0;
BA_DEF_DEF_  "VFrameFormat" "StandardCAN";
BA_DEF_DEF_  "BusType" "CAN";
BA_ "BusType" "CAN";
BA_ "GenMsgCycleTime" BO_ 256 100;
BA_ "VFrameFormat" BO_ 2566844672 3;
BA_ "GenSigStartValue" SG_ 256 Gear 5;
SIG_GROUP_ 256 Group 1 : Speed Temp;
EV_ Env: 0 [0|1] "" 0 1 DUMMY_NODE_VECTOR0 Vector__XXX;
VAL_ Env 0 "Zero" ;
VAL_ 256 Gear 0 "P" 1 "R" 2 "N" 3 "D" ;
SIG_VALTYPE_ 2566844672 Ratio : 1;
)";

// Each expectation below is tied to one line of kSample, so a change to that text has to be
// followed here, above all in the counts of messages, signals and skipped sections.
TEST(DbcReader, ReadsEverySectionItKnowsAndSkipsTheRest)
{
    const Database db = Load(kSample);
    EXPECT_EQ(db.version, "1.2");
    EXPECT_EQ(db.nodes, (std::vector<std::string>{"ECU", "Gateway", "Dash"}));
    // The count is asserted first because at() throws on a missing key, which would hide which
    // table was absent.
    ASSERT_EQ(db.valueTables.count("OnOff"), 1u);
    EXPECT_EQ(db.valueTables.at("OnOff").at(1), "On");
    ASSERT_EQ(db.messages.size(), 2u);

    // 0x100 is the 256 of the BO_ line. The second argument tells 11-bit from 29-bit identifiers,
    // so the same number can name two different messages.
    const dbc::Message* engine = db.Find(0x100, false);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->name, "Engine");
    EXPECT_EQ(engine->length, 8);
    EXPECT_EQ(engine->sender, "ECU");
    EXPECT_EQ(engine->transmitters, (std::vector<std::string>{"ECU", "Gateway"}));
    EXPECT_EQ(engine->comment, "Engine data,\nsent every 100 ms; \"escaped\" \\");
    EXPECT_EQ(engine->cycleTimeMs, 100);
    EXPECT_EQ(engine->frameFormat, "StandardCAN"); // the default, named
    EXPECT_EQ(db.Find(0x100, true), nullptr);      // a 29-bit 100 is another message

    // Asserted, not expected, because the references below index the list and would reach past its
    // end if a signal were missing.
    ASSERT_EQ(engine->signalList.size(), 3u);
    const dbc::Signal& speed = engine->signalList[0];
    EXPECT_EQ(speed.name, "Speed");
    // From "7|16@0+ (0.01,0)": start bit 7, 16 bits, @0 for Motorola order, + for unsigned, then
    // factor and offset. The start bit is stored as written, with no conversion for the byte
    // order.
    EXPECT_EQ(speed.startBit, 7);
    EXPECT_EQ(speed.length, 16);
    EXPECT_EQ(speed.order, ByteOrder::Motorola);
    EXPECT_FALSE(speed.isSigned);
    EXPECT_DOUBLE_EQ(speed.factor, 0.01);
    EXPECT_DOUBLE_EQ(speed.maximum, 300);
    EXPECT_EQ(speed.unit, "km/h");
    EXPECT_EQ(speed.receivers, (std::vector<std::string>{"Dash", "Gateway"}));
    EXPECT_EQ(speed.comment, "Vehicle speed");
    EXPECT_EQ(speed.startValue, 0.0); // the default
    const dbc::Signal& temp = engine->signalList[1];
    // Temp is written "16|8@1-": @1 is Intel order and the minus sign makes it signed.
    EXPECT_EQ(temp.order, ByteOrder::Intel);
    EXPECT_TRUE(temp.isSigned);
    EXPECT_DOUBLE_EQ(temp.offset, -40);
    EXPECT_DOUBLE_EQ(temp.minimum, -40);
    const dbc::Signal& gear = engine->signalList[2];
    // Set by the BA_ line for Gear, which overrides the attribute's default of 0 that Speed shows
    // above.
    EXPECT_EQ(gear.startValue, 5.0);
    EXPECT_EQ(gear.values.size(), 4u);
    EXPECT_EQ(gear.values.at(3), "D");

    // The file writes this identifier as 2566844672, which is 0x98FEF100. Bit 31 marks a 29-bit
    // identifier and is not part of it, so the message is looked up as 0x18FEF100 with the flag
    // set.
    const dbc::Message* diag = db.Find(0x18FEF100, true);
    ASSERT_NE(diag, nullptr);
    EXPECT_TRUE(diag->Extended());
    EXPECT_EQ(diag->CanId(), 0x18FEF100u);
    // The file gives the number 3, an index counted from 0 into the ENUM's list: StandardCAN,
    // ExtendedCAN, reserved, J1939PG.
    EXPECT_EQ(diag->frameFormat, "J1939PG");
    // No BA_ line gives Diag a cycle time, so this is the 0 from BA_DEF_DEF_.
    EXPECT_EQ(diag->cycleTimeMs, 0);
    EXPECT_TRUE(diag->signalList[0].multiplexor);
    EXPECT_TRUE(diag->signalList[1].multiplexed);
    EXPECT_EQ(diag->signalList[1].muxSwitch, 0);
    // A plain m0 is held as the one-value range 0 to 0, the same form SG_MUL_VAL_ ranges take, so
    // the decoder can treat both alike.
    EXPECT_EQ(diag->signalList[1].muxRanges, (std::vector<dbc::MuxRange>{{0, 0}}));
    EXPECT_EQ(diag->signalList[2].muxRanges, (std::vector<dbc::MuxRange>{{1, 1}}));
    // Ratio has neither M nor m in its line. It belongs to every page of Diag although its
    // neighbours are multiplexed.
    EXPECT_FALSE(diag->signalList[3].multiplexed || diag->signalList[3].multiplexor);
    EXPECT_EQ(diag->signalList[3].type, ValueType::Float);

    // SIG_GROUP_, EV_ and the environment variable's VAL_.
    EXPECT_EQ(db.skippedSections, 3);
    // The VAL_ for Env counts as a skipped section and not as a reference to a missing signal.
    EXPECT_EQ(db.unresolved, 0);
}

TEST(DbcReader, CountsWhatRefersToNothing)
{
    // Four references miss: a comment on message 2, a comment and a value list for signal T of
    // message 1, and a cycle time for message 3. None of them stops the reading.
    const Database db = Load("BO_ 1 A: 8 N\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" N\n"
                             "CM_ BO_ 2 \"no such message\";\nCM_ SG_ 1 T \"no such signal\";\n"
                             "VAL_ 1 T 0 \"x\";\nBA_ \"GenMsgCycleTime\" BO_ 3 10;\n");
    // One count for each dangling line, whether the message or the signal is what is missing.
    EXPECT_EQ(db.unresolved, 4);
    EXPECT_EQ(db.messages.size(), 1u);
}

// Lines and columns count from 1, and the place is that of the token that did not fit. In "BO_ 100
// A 8 N" the colon is missing after A, but column 11 is where the 8 stands.
TEST(DbcReader, BadInputNamesFileLineColumnAndWhatWasExpected)
{
    struct Case {
        const char* text;
        int line, column;
        // A part of the message, not the whole of it, so that a case pins what matters and leaves
        // the rest of the wording free.
        const char* says;
    };
    // Some places are less obvious. A string that never ends is reported at its opening quote,
    // since its end cannot be found. A missing ';' is reported at the next token, even on the
    // following line. In "1+2" the sign belongs to the number, so the token found is +2. A signal
    // 510|8 would end at bit 517, past the 512 bits of 64 bytes.
    const Case cases[] = {
        {"BO_ 100 A 8 N\n", 1, 11, "expected ':' after the message name, found the number 8"},
        {"BO_ A 100: 8 N\n", 1, 5, "expected the message's identifier, found 'A'"},
        {"BO_ 100 A: 65 N\n", 1, 12, "a message's length is 0 to 64 bytes"},
        {"BO_ 4294967296 A: 8 N\n", 1, 5, "does not fit 32 bits"},
        {"BO_ 1 A: 8 N\nBO_ 1 B: 8 N\n", 2, 5, "message 1 is defined twice (first on line 1)"},
        {" SG_ S : 0|8@1+ (1,0) [0|0] \"\" N\n", 1, 2, "a signal (SG_) outside a message"},
        {"BO_ 1 A: 8 N\n SG_ S : 0|8@2+ (1,0) [0|0] \"\" N\n", 2, 14, "expected 0 (Motorola, big-endian) or 1"},
        {"BO_ 1 A: 8 N\n SG_ S : 0|8@1* (1,0) [0|0] \"\" N\n", 2, 15, "expected + (unsigned) or - (signed)"},
        {"BO_ 1 A: 8 N\n SG_ S : 0|0@1+ (1,0) [0|0] \"\" N\n", 2, 12, "a signal's length is 1 to 64 bits, not 0"},
        {"BO_ 1 A: 8 N\n SG_ S : 0|65@1+ (1,0) [0|0] \"\" N\n", 2, 12, "1 to 64 bits, not 65"},
        {"BO_ 1 A: 8 N\n SG_ S : 510|8@1+ (1,0) [0|0] \"\" N\n", 2, 10, "go past 64 bytes"},
        {"BO_ 1 A: 8 N\n SG_ S : 0|8@1+ (1;0) [0|0] \"\" N\n", 2, 19, "expected ',' between the factor and the offset"},
        {"BO_ 1 A: 8 N\n SG_ S : 0|8@1+ (1,0) [0|0] km N\n", 2, 29, "expected the unit in quotes"},
        {"BO_ 1 A: 8 N\n SG_ S X : 0|8@1+ (1,0) [0|0] \"\" N\n", 2, 8, "a multiplexer indicator"},
        {"BO_ 1 A: 8 N\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" N\n SG_ S : 8|8@1+ (1,0) [0|0] \"\" N\n", 3, 6,
         "message A already has a signal S"},
        {"BO_ 1 A: 8 N\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" N\nCM_ SG_ 1 S \"no end;\n", 3, 13,
         "this string does not end"},
        {"CM_ BO_ 1 \"text\"\nBO_ 2 B: 8 N\n", 2, 1, "expected ';' at the end of the comment, found 'BO_'"},
        {"BA_DEF_ BO_ \"X\" REAL 0 1;\n", 1, 17, "expected the attribute's type"},
        {"VAL_ 1 S 0 \"a\" 1;\n", 1, 17, "expected the value's description in quotes"},
        {"BO_ 1 A: 8 N\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" N\nSG_MUL_VAL_ 1 S S 1+2;\n", 3, 20,
         "expected '-' between a range's values, found the number +2"},
        {"BO_ 1 A: 8 N\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" N\nSG_MUL_VAL_ 1 S S 1-2 3-4;\n", 3, 23,
         "or ';' at the end of SG_MUL_VAL_"},
        {"42\n", 1, 1, "expected a keyword"},
        {"\x80VERSION \"\"\n", 1, 1, "expected a keyword (BO_, SG_, CM_, BA_, VAL_...), found the byte 0x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Database db;
        dbc::ReadError error;
        // If a text is accepted there is no error to compare, so the test stops here. The trace
        // above names the text concerned.
        ASSERT_FALSE(dbc::Read(c.text, "car.dbc", db, error));
        EXPECT_EQ(error.file, "car.dbc");
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.column, c.column);
        EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
        // rfind with position 0 matches only at the very start, which makes this a test for a
        // prefix: Text() has to begin with "file:line:column: ".
        EXPECT_EQ(error.Text().rfind("car.dbc:" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": ", 0),
                  0u);
        // Several cases break only after a good message, such as the second BO_ 1. The message
        // read before the error must not be left in db either.
        EXPECT_TRUE(db.messages.empty()); // nothing half-loaded
    }
}

TEST(DbcReader, AFileThatCannotBeOpenedSaysSoWithoutAPlace)
{
    Database db;
    dbc::ReadError error;
    // The failure comes before any text is read, so Text() gives the path and the system's reason
    // and leaves out line and column.
    ASSERT_FALSE(dbc::ReadFile("/nonexistent/car.dbc", db, error));
    EXPECT_EQ(error.Text(), "/nonexistent/car.dbc: cannot be opened (No such file or directory)");
}

TEST(DbcReader, TextThatIsNotUtf8IsReadAsCp1252)
{
    // "Geschwindigkeit für Fahrer – 5 €", as a Windows tool writes it.
    const std::string cp1252 = "BO_ 1 A: 8 N\n SG_ S : 0|8@1+ (1,0) [0|0] \"\xB0"
                               "C\" N\n"
                               "CM_ SG_ 1 S \"f\xFCr Fahrer \x96 5 \x80\";\n";
    // The literal above is split between \xB0 and C because a hex escape takes all hex digits that
    // follow it: \xB0C would be one number too large for a char.
    const Database latin = Load(cp1252);
    EXPECT_EQ(latin.messages[0].signalList[0].unit, "\u00B0C");
    // The bytes 0x96 and 0x80 tell Cp1252 from Latin-1. Here they are the en dash U+2013 and the
    // euro sign U+20AC, where Latin-1 has control codes.
    EXPECT_EQ(latin.messages[0].signalList[0].comment, "f\u00FCr Fahrer \u2013 5 \u20AC");
    // The same text in UTF-8 stays as it is.
    const Database utf8 = Load("BO_ 1 A: 8 N\n SG_ S : 0|8@1+ (1,0) [0|0] \"\u00B0C\" N\n"
                               "CM_ SG_ 1 S \"f\u00FCr \u20AC\";\n");
    // Had these bytes been converted as Cp1252, the two bytes of the degree sign would have become
    // two characters.
    EXPECT_EQ(utf8.messages[0].signalList[0].unit, "\u00B0C");
    EXPECT_EQ(utf8.messages[0].signalList[0].comment, "f\u00FCr \u20AC");
    // A byte order mark, as some editors write, is not text of the file.
    EXPECT_EQ(Load("\xEF\xBB\xBFVERSION \"\u00E4\"\n").version, "\u00E4");

    // One string with sequences of one, two, three and four bytes.
    EXPECT_TRUE(dbc::IsUtf8("abc \u00E4\u20AC\U0001F600"));
    EXPECT_FALSE(dbc::IsUtf8("\xE4"));         // Latin-1 ä
    EXPECT_FALSE(dbc::IsUtf8("\xC3"));         // cut short
    // C0 AF would spell '/' in two bytes. UTF-8 allows only the shortest form of a character, so
    // this is not valid although the bit pattern fits.
    EXPECT_FALSE(dbc::IsUtf8("\xC0\xAF"));     // overlong
    EXPECT_FALSE(dbc::IsUtf8("\xED\xA0\x80")); // a surrogate
    // Cp1252 gives 0x81 and 0x8D no character, so they pass through as the control codes of the
    // same number instead of failing. 0x9F maps to U+0178, and 0xFF is the same as in Latin-1.
    EXPECT_EQ(dbc::Cp1252ToUtf8("\x81\x8D\x9F\xFF"), "\u0081\u008D\u0178\u00FF");
}

// ------------------------------------------------------------ the real databases

// Kept in the tree beside the tests: a build that cannot find them fails here
// rather than passing without having read a single file.
std::filesystem::path DbcDir()
{
    const std::filesystem::path dir = QUILLMOTE_DBC_DIR;
    // ADD_FAILURE marks the test as failed but does not leave the function, so the path is
    // returned all the same and callers must cope with a directory that is not there.
    if (!std::filesystem::is_directory(dir))
        ADD_FAILURE() << dir << " is missing: the real databases are the test data of this suite";
    return dir;
}

std::string Slurp(const std::filesystem::path& p)
{
    // Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an
    // empty string, not an error.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Checks the reader against a second, much simpler count: the lines that look like messages and
// signals are counted in the raw text and compared with what was loaded.
TEST(DbcReader, EveryRealDatabaseLoadsWithEveryMessage)
{
    int files = 0;
    std::error_code absent;
    // With the error code the iterator does not throw on a missing directory but is at its end at
    // once. The loop then runs zero times and the count of files at the end fails.
    for (const auto& entry : std::filesystem::directory_iterator(DbcDir(), absent)) {
        if (entry.path().extension() != ".dbc")
            continue;
        ++files;
        SCOPED_TRACE(entry.path().string());
        Database db;
        dbc::ReadError error;
        // Asserted, so the first file that does not load ends the test and the files after it are
        // not tried.
        ASSERT_TRUE(dbc::ReadFile(entry.path().string(), db, error)) << error.Text();
        // Every "BO_ " line at a line's start is a message, every " SG_ " a signal.
        const std::string text = Slurp(entry.path());
        std::size_t bo = 0, sg = 0, signals = 0;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // Adds 1 when the line begins with "BO_ ". The space matters: it keeps BO_TX_BU_ lines
            // out of the count.
            bo += line.rfind("BO_ ", 0) == 0;
            // Counts a line whose first text after blanks is "SG_ ", so "CM_ SG_ 256 ..." does not
            // count. The test against npos is needed for empty lines: there both searches give
            // npos, and the comparison alone would call them equal and count a signal.
            sg += line.find("SG_ ") != std::string::npos && line.find_first_not_of(" \t") == line.find("SG_ ");
        }
        for (const dbc::Message& m : db.messages)
            signals += m.signalList.size();
        EXPECT_EQ(db.messages.size(), bo);
        EXPECT_EQ(signals, sg);
        // What the files themselves refer to and never define: comments on
        // signals that are not there, and one value table.
        const std::map<std::string, int> unresolved = {{"tesla_can.dbc", 1}, {"vw_mqb.dbc", 17}};
        // Looked up by file name without the directory. A file not listed must have no unresolved
        // reference at all.
        const auto it = unresolved.find(entry.path().filename().string());
        EXPECT_EQ(db.unresolved, it == unresolved.end() ? 0 : it->second);
        // Toyota's pseudo-messages have bit 30 set and not 31: no frame is theirs.
        const bool toyota = entry.path().filename() == "toyota_2017_ref_pt.dbc";
        // Asserted because warnings[0] is read next. It also holds the other files to no warnings
        // at all.
        ASSERT_EQ(db.warnings.size(), toyota ? 1u : 0u);
        if (toyota) {
            // The 32 messages share one warning that names the first three, so a file full of them
            // does not flood the list.
            EXPECT_EQ(db.warnings[0].text, "32 messages with an identifier beyond 29 bits and without the extended bit "
                                           "(BDB1F01_14, BDB1F03_16, BDB1S01_10, ...): no frame matches them");
        }
    }
    // The exact number guards against a file that goes missing unnoticed. It has to be raised when
    // a database is added.
    EXPECT_EQ(files, 5);
}

// What files from the field hold, each of which was refused or lost signals
// without a word: read, and every adjustment in the warnings with its line.
TEST(DbcReader, FilesAsTheFieldWritesThemLoadWithWhatWasAdjustedListed)
{
    // The tail shared by most signal lines, newline included. Signals built with it all lie on
    // bits 0 to 7, and the expected lists show that such an overlap brings no warning.
    const std::string sg = " : 0|8@1+ (1,0) [0|0] \"\" X\n";
    struct Case {
        std::string name, text;
        std::string signals; // of the first message, with their receivers
        // Line and text of each warning, in order. An empty list means the text has to load
        // without one.
        std::vector<std::pair<int, std::string>> warnings;
    };
    // A comma decides what a following line means. After "X," the names on the next line are more
    // receivers, while without it a lone Y is skipped with a warning. In the SIG_VALTYPE_ case
    // only the 8-bit S is turned down; the 32-bit T becomes a float.
    const std::vector<Case> cases = {
        {"a word after the sender",
         "BO_ 100 A: 8 N extra\n SG_ S" + sg + " SG_ T" + sg,
         "S(X) T(X)",
         {{1, "column 16: 'extra' is not DBC here: skipped to the end of its line"}}},
        {"receivers go on to the next line after a comma",
         "BO_ 100 A: 8 N\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X,\n  Y, Z\n SG_ T" + sg,
         "S(X,Y,Z) T(X)",
         {}},
        {"a receiver on a line of its own",
         "BO_ 100 A: 8 N\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n  Y\n SG_ T" + sg,
         "S(X) T(X)",
         {{3, "column 3: 'Y' is not DBC here: skipped to the end of its line"}}},
        {"// comments", "// by hand\nBO_ 100 A: 8 N // the engine\n SG_ S" + sg + "// the end\n", "S(X)", {}},
        {"CR-only line ends", "BO_ 100 A: 8 N\r SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\r SG_ T : 8|8@1+ (1,0) [0|0] \"\" X\r",
         "S(X) T(X)",
         {}},
        {"SIG_VALTYPE_ on a signal of the wrong length",
         "BO_ 100 A: 8 N\n SG_ S" + sg + " SG_ T : 8|32@1+ (1,0) [0|0] \"\" X\nSIG_VALTYPE_ 100 S : 1;\nSIG_VALTYPE_ 100 T : 1;\n",
         "S(X) T(X)",
         {{4, "signal S has 8 bits, an IEEE float needs 32: SIG_VALTYPE_ skipped, read as an integer"}}},
        {"a section that is not DBC", "BO_ 100 A: 8 N\n SG_ S" + sg + "\nVECTOR_X_ 1 2;\n", "S(X)",
         {{4, "'VECTOR_X_' is not a DBC section: skipped"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Database db;
        dbc::ReadError error;
        ASSERT_TRUE(dbc::Read(c.text, "car.dbc", db, error)) << error.Text();
        ASSERT_EQ(db.messages.size(), 1u);
        // Flattens the signals to the form "S(X,Y,Z) T(X)", so one comparison covers their names,
        // their order and their receivers, and a failure prints both sides readably.
        std::string signals;
        for (const dbc::Signal& s : db.messages[0].signalList) {
            std::string receivers;
            for (const std::string& r : s.receivers)
                receivers += (receivers.empty() ? "" : ",") + r;
            signals += (signals.empty() ? "" : " ") + s.name + "(" + receivers + ")";
        }
        EXPECT_EQ(signals, c.signals);
        // Copied into pairs so that the whole list can be compared and printed at once.
        std::vector<std::pair<int, std::string>> warnings;
        for (const auto& w : db.warnings)
            warnings.emplace_back(w.line, w.text);
        EXPECT_EQ(warnings, c.warnings);
        // The case's name doubles as a switch here: in the SIG_VALTYPE_ case T must be a float,
        // and all other signals must be integers. Renaming that case changes what is checked.
        const bool floatT = c.name.starts_with("SIG_VALTYPE_");
        for (const dbc::Signal& s : db.messages[0].signalList)
            EXPECT_EQ(s.type, floatT && s.name == "T" ? ValueType::Float : ValueType::Integer) << s.name;
    }
}

// An identifier above 7FF cannot be a standard frame's: without bit 31 it is
// taken as 29-bit, said once, and what names it by the number written still
// finds it.
TEST(DbcReader, IdentifiersAbove7FFWithoutTheExtendedBitAreTakenAs29Bit)
{
    // In hex the identifiers are 7D0 for Std, 10F20000 for A, 160 for B with bit 31 set, 18FEF100
    // for C, and 1000 for both D and E, where only E has bit 31.
    const Database db = Load("BO_ 2000 Std: 8 N\n"
                             "BO_ 284295168 A: 8 N\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n"
                             "BO_ 2147484000 B: 8 N\n"
                             "BO_ 419361024 C: 8 N\n"
                             "BO_ 4096 D: 8 N\nBO_ 2147487744 E: 8 N\n" // D would be E's identifier
                             "CM_ SG_ 284295168 S \"speed\";\nVAL_ 284295168 S 1 \"On\";\n");
    // 2000 is 0x7D0, still within 11 bits, so this message stays a standard one.
    ASSERT_NE(db.Find(2000, false), nullptr);
    const dbc::Message* a = db.Find(0x10F20000, true);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->name, "A");
    EXPECT_EQ(db.Find(0x10F20000, false), nullptr);
    // CM_ and VAL_ name A by 284295168, the number in the file without bit 31. They must reach the
    // message after it was taken as 29-bit.
    EXPECT_EQ(a->signalList[0].comment, "speed");
    EXPECT_EQ(a->signalList[0].values.at(1), "On");
    ASSERT_NE(db.Find(0x18FEF100, true), nullptr);
    // Bit 31 alone decides for B: 0x160 would fit 11 bits, but the file marks it as extended.
    EXPECT_EQ(db.Find(0x160, true)->name, "B");
    // D's number would become the identifier E already has. E keeps it, and the warning below
    // counts just A and C.
    EXPECT_EQ(db.Find(0x1000, true)->name, "E");
    ASSERT_EQ(db.warnings.size(), 1u);
    // One warning stands for both messages and carries the line of the first, A.
    EXPECT_EQ(db.warnings[0].line, 2);
    EXPECT_EQ(db.warnings[0].text,
              "2 messages with an identifier above 7FF written without the extended bit (A, C): taken as 29-bit");
}

struct Expected {
    const char* signal;
    double value;
    // Null is a check too: the value must then come without a description.
    const char* description; // or null
};

// Decodes `bytes` with message `id` of `file` and checks each signal named;
// then encodes every decoded value back into the bytes, which must not change.
void CheckFrame(const Database& db, uint32_t id, bool extended, std::vector<uint8_t> bytes,
                const std::vector<Expected>& expected, std::size_t decodedCount)
{
    const dbc::Message* m = db.Find(id, extended);
    // In a helper an ASSERT ends the helper and not the test that called it, so the next frame is
    // still checked.
    ASSERT_NE(m, nullptr);
    const auto decoded = dbc::DecodeMessage(*m, bytes.data(), static_cast<int>(bytes.size()));
    // Counts all signals decoded, named in the list or not. A signal from a page that is not
    // selected shows up here.
    EXPECT_EQ(decoded.size(), decodedCount);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.signal);
        const auto it = std::find_if(decoded.begin(), decoded.end(),
                                     [&](const dbc::DecodedSignal& d) { return d.signal->name == e.signal; });
        ASSERT_NE(it, decoded.end());
        // The tolerance is relative for values above 1 and an absolute 1e-9 below that, where a
        // relative one would shrink to nothing near 0.
        EXPECT_NEAR(it->value, e.value, 1e-9 * std::max(1.0, std::fabs(e.value)));
        if (e.description) {
            ASSERT_NE(it->description, nullptr);
            EXPECT_EQ(*it->description, e.description);
        } else {
            EXPECT_EQ(it->description, nullptr);
        }
    }
    // The values go back into a copy of the frame, so bytes no decoded signal covers are equal
    // from the start. A difference means that a signal was rounded wrongly or wrote outside its
    // own bits.
    std::vector<uint8_t> again = bytes;
    for (const dbc::DecodedSignal& d : decoded)
        EXPECT_TRUE(dbc::EncodeSignal(*d.signal, d.value, again.data(), static_cast<int>(again.size())))
            << d.signal->name;
    EXPECT_EQ(again, bytes);
}

TEST(DbcDecoding, HandComputedFramesOfTheRealDatabases)
{
    // Returns the database even if reading failed, as Load does. Each block below keeps its own
    // database and drops it at its end.
    const auto load = [](const char* name) {
        Database db;
        dbc::ReadError error;
        EXPECT_TRUE(dbc::ReadFile((DbcDir() / name).string(), db, error)) << error.Text();
        return db;
    };
    {
        // Ford 823 DTE_HPCMtoECG, all Motorola: byte 0 bit 7 the request, 6..0 an id; bytes 1, 2, 3 whole.
        const Database ford = load("ford_lincoln_base_pt.dbc");
        // 0x85 is 1000 0101 in binary: bit 7 gives the request 1, described as "Yes", and the
        // seven bits below it give 5. Seven signals are decoded although five are named.
        CheckFrame(ford, 823, false, {0x85, 0x0A, 0x64, 0x02, 0x00, 0x00, 0x00, 0x00},
                   {{"DteAcceptNew_B_Rq", 1, "Yes"},
                    {"DteVehEffId_No_Actl", 5, nullptr},
                    {"DteVeh_E_Actl", 1000, nullptr},  // 10 x 100
                    {"DteVeh_Eff_Actl", 0, nullptr},   // 100 x 10 - 1000
                    {"DteVeh_Pw_Actl", 100, nullptr}}, // 2 x 50
                   7);
        // The start value goes into the frame as a raw number: 100 lands in byte 2 unchanged. Read
        // as a physical value it would have been stored as (100 + 1000) / 10 = 110.
        const dbc::Message* m = ford.Find(823, false);
        EXPECT_EQ(m->cycleTimeMs, 1000);
        // GenSigStartValue 100 for the efficiency: byte 2; the rest start at 0.
        EXPECT_EQ(dbc::StartFrame(*m), (std::vector<uint8_t>{0, 0, 100, 0, 0, 0, 0, 0}));
    }
    {
        const Database toyota = load("toyota_2017_ref_pt.dbc");
        // 37 STR1S01: SSA 3|12@0- x 1.5 takes bits 3..0 of byte 0 and all of byte 1.
        CheckFrame(toyota, 37, false, {0x0F, 0xFF, 0, 0, 0, 0, 0, 0}, {{"SSA", -1.5, nullptr}}, 12);
        // The 12 bits are 0x100, which is 256, and 256 x 1.5 = 384. In the frame before, all 12
        // bits are set, which is -1 in two's complement and so -1.5.
        CheckFrame(toyota, 37, false, {0x01, 0x00, 0, 0, 0, 0, 0, 0}, {{"SSA", 384, nullptr}}, 12);
        // 180 VSC1S03: SP1 47|16@0- x 0.01 in bytes 5 and 6.
        CheckFrame(toyota, 180, false, {0, 0, 0, 0, 0, 0x27, 0x10, 0}, {{"SP1", 100, nullptr}}, 4);
        // 0xFF9C is -100 as a signed 16-bit number, and times 0.01 that is -1. In the frame
        // before, 0x2710 is 10000 and gives 100.
        CheckFrame(toyota, 180, false, {0, 0, 0, 0, 0, 0xFF, 0x9C, 0x5A},
                   {{"SP1", -1, nullptr}, {"VSC03SUM", 0x5A, nullptr}}, 4);
    }
    {
        const Database tesla = load("tesla_can.dbc");
        // 1006 UI_autopilotControl: the index in bits 0..2 selects the page.
        // F9 03: index 1; bit 3 set; bits 4..9 = 111111 = 63 x 0.01587.
        CheckFrame(tesla, 1006, false, {0xF9, 0x03, 0, 0, 0, 0, 0, 0},
                   {{"UI_autopilotControlIndex", 1, nullptr},
                    {"UI_camBlockLaneCheckDisable", 1, nullptr},
                    {"UI_camBlockLaneCheckThreshold", 63 * 0.01587, nullptr}},
                   5);
        // Page 0: the m0 signals and none of m1's.
        const dbc::Message* m = tesla.Find(1006, false);
        // 0x08 leaves the index in bits 0 to 2 at 0 and sets bit 3, the first bit after it.
        const std::vector<uint8_t> page0 = {0x08, 0, 0, 0, 0, 0, 0, 0};
        const auto decoded = dbc::DecodeMessage(*m, page0.data(), 8);
        // The number of m0 signals is taken from the database itself. The 1 added below is the
        // index signal, which is decoded on every page.
        std::size_t m0 = 0;
        for (const dbc::Signal& s : m->signalList)
            m0 += s.multiplexed && s.muxValue == 0;
        EXPECT_EQ(decoded.size(), 1 + m0);
        // The result has the multiplexor first and then its signals, so the second entry is the
        // page's own signal, with the raw 1 of bit 3.
        EXPECT_EQ(decoded[1].signal->name, "UI_hovEnabled");
        EXPECT_EQ(decoded[1].raw, 1u);
        // 728: C2 0|16@1- x 1E-06: FC18 is -1000.
        CheckFrame(tesla, 728, false, {0x18, 0xFC, 0, 0, 0, 0, 0, 0},
                   {{"UI_csaOfframpCurvC2", -0.001, nullptr}, {"UI_csaOfframpCurvRange", 0, nullptr}}, 7);
    }
}

// ------------------------------------------------------------ decoding and encoding

dbc::Signal Sig(int start, int length, ByteOrder order, bool isSigned = false, double factor = 1, double offset = 0)
{
    // Makes a signal without reading a text. The start bit has the meaning of the DBC format: the
    // lowest bit of an Intel signal, but the highest bit of a Motorola one, so a Motorola signal
    // filling byte 0 starts at 7. Fields not set here keep their defaults, and tests that need a
    // float set the type themselves.
    dbc::Signal s;
    s.name = "S";
    s.startBit = start;
    s.length = length;
    s.order = order;
    s.isSigned = isSigned;
    s.factor = factor;
    s.offset = offset;
    return s;
}

// Counts the bits that differ, by XOR and popcount. The loop runs over a, so b must be at least as
// long.
int BitsDiffering(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    int n = 0;
    // XOR turns the bytes into int, and std::popcount takes unsigned types only, hence the cast.
    for (std::size_t k = 0; k < a.size(); ++k)
        n += std::popcount(static_cast<unsigned>(a[k] ^ b[k]));
    return n;
}

TEST(DbcDecoding, RawAndPhysicalValuesAndBackAgain)
{
    constexpr auto I = ByteOrder::Intel;
    constexpr auto M = ByteOrder::Motorola;
    // 0x3FC00000 is 1.5 as a 32-bit IEEE float. Factor and offset apply to floating types too: the
    // double below also holds 1.5 and comes out as 1.5 x 2 + 1 = 4.
    dbc::Signal f32 = Sig(0, 32, I);
    f32.type = ValueType::Float;
    dbc::Signal f64 = Sig(7, 64, M, false, 2, 1);
    f64.type = ValueType::Double;
    struct Case {
        const char* what;
        dbc::Signal s;
        std::vector<uint8_t> bytes;
        uint64_t raw;
        double value;
    };
    const std::vector<uint8_t> seq = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    // With the bytes 12 34, Intel 4|8 takes the high nibble of byte 0 as its low half and the low
    // nibble of byte 1 as its high half: 0x41. Motorola 3|8 runs downwards from bit 3 of byte 0
    // and on from bit 7 of byte 1: 0x23. For the same reason Motorola 0|2 takes bit 0 of byte 0
    // and then bit 7 of byte 1.
    const Case cases[] = {
        {"Intel byte", Sig(0, 8, I), {0x12, 0x34}, 0x12, 18},
        {"Intel across a byte border", Sig(4, 8, I), {0x12, 0x34}, 0x41, 0x41},
        {"Intel 16 bits", Sig(0, 16, I), {0x12, 0x34}, 0x3412, 0x3412},
        {"Intel in the last byte", Sig(60, 4, I), {0, 0, 0, 0, 0, 0, 0, 0xA0}, 0xA, 10},
        {"Intel 64 bits", Sig(0, 64, I), seq, 0x0807060504030201, static_cast<double>(0x0807060504030201)},
        {"Motorola byte", Sig(7, 8, M), {0x12, 0x34}, 0x12, 18},
        {"Motorola 16 bits", Sig(7, 16, M), {0x12, 0x34}, 0x1234, 0x1234},
        {"Motorola across a byte border", Sig(3, 8, M), {0x12, 0x34}, 0x23, 0x23},
        {"Motorola from bit 0 to bit 7 of the next byte", Sig(0, 2, M), {0x01, 0x80}, 3, 3},
        {"Motorola 12 bits in bytes 1 and 2", Sig(11, 12, M), {0xFF, 0x0A, 0xBC}, 0xABC, 0xABC},
        {"Motorola 64 bits", Sig(7, 64, M), seq, 0x0102030405060708, static_cast<double>(0x0102030405060708)},
        {"signed Motorola 64 bits, -2",
         Sig(7, 64, M, true),
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE},
         0xFFFFFFFFFFFFFFFE,
         -2},
        {"signed 4 bits, -1", Sig(0, 4, I, true), {0x0F}, 0xF, -1},
        {"signed 4 bits, -8", Sig(4, 4, I, true), {0x80}, 0x8, -8},
        {"signed 4 bits, 7", Sig(0, 4, I, true), {0xF7}, 0x7, 7},
        {"signed Intel 64 bits, -1", Sig(0, 64, I, true), std::vector<uint8_t>(8, 0xFF), ~uint64_t{0}, -1},
        {"signed Motorola 12 bits, x 1.5", Sig(3, 12, M, true, 1.5), {0x0F, 0xFF}, 0xFFF, -1.5},
        {"factor and negative offset", Sig(7, 8, M, false, 0.5, -40), {0x50}, 0x50, 0},
        {"negative factor", Sig(0, 8, I, false, -0.5, 10), {0x14}, 0x14, 0},
        {"negative factor and offset, signed", Sig(0, 8, I, true, -2, -1), {0xFE}, 0xFE, 3},
        {"IEEE float", f32, {0x00, 0x00, 0xC0, 0x3F}, 0x3FC00000, 1.5},
        {"IEEE double, x 2 + 1", f64, {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}, 0x3FF8000000000000, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int size = static_cast<int>(c.bytes.size());
        const std::optional<uint64_t> raw = dbc::ExtractBits(c.s, c.bytes.data(), size);
        ASSERT_TRUE(raw.has_value());
        EXPECT_EQ(*raw, c.raw);
        // Sign, type, factor and offset come in at this step. The raw value above is the plain
        // bits without sign extension, so -1 in four bits is still 0xF there.
        const double value = dbc::Physical(c.s, *raw);
        EXPECT_DOUBLE_EQ(value, c.value);

        // Back: the value into the same bytes changes nothing; into their
        // complement it writes exactly the signal's bits, as they were. A
        // physical value is a double: integers past its 53 bits go back as raw bits.
        const bool exact =
            c.s.type != ValueType::Integer ||
            (c.s.isSigned ? std::llabs(dbc::RawToInteger(c.s, *raw)) : static_cast<long long>(*raw >> 1)) < (1LL << 53);
        // Picks the way back. The 64-bit 0x0807060504030201 needs more digits than a double holds,
        // so its value cannot restore the low bits and the raw number is inserted instead. The
        // 64-bit -1 and -2 are small as numbers and go through EncodeSignal.
        const auto encode = [&](std::vector<uint8_t>& bytes) {
            return exact ? dbc::EncodeSignal(c.s, value, bytes.data(), size)
                         : dbc::InsertBits(c.s, *raw, bytes.data(), size);
        };
        std::vector<uint8_t> same = c.bytes;
        ASSERT_TRUE(encode(same));
        EXPECT_EQ(same, c.bytes);
        // In the complement each bit of the signal is the opposite of what will be written, so a
        // bit that is missed cannot go unseen.
        std::vector<uint8_t> flipped = c.bytes;
        for (uint8_t& b : flipped)
            b = static_cast<uint8_t>(~b);
        const std::vector<uint8_t> before = flipped;
        ASSERT_TRUE(encode(flipped));
        EXPECT_EQ(dbc::ExtractBits(c.s, flipped.data(), size), c.raw);
        // Writing the signal must flip as many bits as it is long. Fewer would mean bits left out,
        // more would mean that a neighbour was touched.
        EXPECT_EQ(BitsDiffering(before, flipped), c.s.length);
    }
}

TEST(DbcDecoding, AFrameTooShortForASignalHoldsNoValueOfIt)
{
    const uint8_t one[1] = {0xFF};
    // The result is an optional, so this tests whether there is a value and not whether the value
    // is 0.
    EXPECT_FALSE(dbc::ExtractBits(Sig(0, 16, ByteOrder::Intel), one, 1));
    EXPECT_FALSE(dbc::ExtractBits(Sig(7, 16, ByteOrder::Motorola), one, 1));
    EXPECT_FALSE(dbc::ExtractBits(Sig(0, 2, ByteOrder::Motorola), one, 1)); // goes on into byte 1
    // Eight bits from bit 7 down fill byte 0 exactly and need no second byte.
    EXPECT_TRUE(dbc::ExtractBits(Sig(7, 8, ByteOrder::Motorola), one, 1));
    uint8_t data[1] = {0x5A};
    // The signal's first bit does lie in byte 0. The whole span has to be checked before the first
    // bit is written.
    EXPECT_FALSE(dbc::InsertBits(Sig(0, 2, ByteOrder::Motorola), 3, data, 1));
    EXPECT_EQ(data[0], 0x5A); // not half written
}

TEST(DbcDecoding, MultiplexedSignalsOnlyWhenSelectedWithDescriptionsAndRanges)
{
    const Database db = Load(kSample);
    const dbc::Message& diag = *db.Find(0x18FEF100, true);
    // Gives the decoded signals in order with their raw values, so one string shows both what was
    // selected and what was left out.
    const auto names = [&](std::vector<uint8_t> bytes) {
        std::string out;
        for (const auto& d : dbc::DecodeMessage(diag, bytes.data(), static_cast<int>(bytes.size())))
            out += d.signal->name + "=" + std::to_string(d.raw) + " ";
        return out;
    };
    // The bytes 34 12 in Intel order are 0x1234, which is 4660. PageA and PageB start at the same
    // bit, and the value in Page decides which of the two is read.
    EXPECT_EQ(names({0, 0x34, 0x12, 0, 0, 0, 0, 0}), "Page=0 PageA=4660 Ratio=0 ");
    EXPECT_EQ(names({1, 0x34, 0x12, 0, 0, 0, 0, 0}), "Page=1 PageB=4660 Ratio=0 ");
    // No signal is marked m2: the page is decoded as a number, and the unmultiplexed Ratio stays.
    EXPECT_EQ(names({2, 0x34, 0x12, 0, 0, 0, 0, 0}), "Page=2 Ratio=0 ");
    // With two bytes, PageB lacks bytes 2 and 3, and Ratio, which lies in bytes 4 to 7, is missing
    // altogether.
    EXPECT_EQ(names({1, 0x34}), "Page=1 "); // too short for the rest

    const dbc::Message& engine = *db.Find(0x100, false);
    // Speed 0x7531 x 0.01 = 300.01 km/h: past its maximum of 300. Temp 0xB4 = -76 x 0.5 - 40 = -78: below -40.
    const std::vector<uint8_t> bytes = {0x75, 0x31, 0xB4, 0x03, 0, 0, 0, 0};
    // A value outside its range is still decoded and given in full, and outOfRange merely flags
    // it.
    const auto decoded = dbc::DecodeMessage(engine, bytes.data(), 8);
    ASSERT_EQ(decoded.size(), 3u);
    EXPECT_DOUBLE_EQ(decoded[0].value, 300.01);
    EXPECT_TRUE(decoded[0].outOfRange);
    EXPECT_DOUBLE_EQ(decoded[1].value, -78);
    EXPECT_TRUE(decoded[1].outOfRange);
    EXPECT_FALSE(decoded[2].outOfRange); // [0|0]: no range
    ASSERT_NE(decoded[2].description, nullptr);
    EXPECT_EQ(*decoded[2].description, "D");
    // 0x7530 is 30000, or 300.00, and a raw 0 for Temp is -40. Both ends belong to the range, so
    // neither is flagged.
    const std::vector<uint8_t> edge = {0x75, 0x30, 0x00, 0x0F, 0, 0, 0, 0}; // 300.00 and -40 exactly
    const auto inside = dbc::DecodeMessage(engine, edge.data(), 8);
    EXPECT_FALSE(inside[0].outOfRange);
    EXPECT_FALSE(inside[1].outOfRange);
    EXPECT_EQ(inside[2].description, nullptr); // 15 has no name
}

// Several multiplexors, one of them multiplexed itself, and SG_MUL_VAL_'s
// ranges: a signal is decoded only when every multiplexor above it selects it.
const char* const kExtendedMux = "BO_ 300 Ext: 8 N\n"
                                 " SG_ Page M : 0|4@1+ (1,0) [0|0] \"\" X\n"
                                 " SG_ Sub m1M : 4|4@1+ (1,0) [0|0] \"\" X\n"
                                 " SG_ Common : 56|8@1+ (1,0) [0|0] \"\" X\n"
                                 " SG_ P2 m2 : 8|8@1+ (1,0) [0|0] \"\" X\n"
                                 " SG_ Leaf m3 : 8|16@1+ (1,0) [0|0] \"\" X\n"
                                 " SG_ Other m7 : 8|8@1+ (1,0) [0|0] \"\" X\n"
                                 " SG_ Second M : 48|4@1+ (1,0) [0|0] \"\" X\n"
                                 " SG_ Q m0 : 40|8@1+ (1,0) [0|0] \"\" X\n"
                                 "SG_MUL_VAL_ 300 Sub Page 1-1;\n"
                                 "SG_MUL_VAL_ 300 P2 Page 2-2;\n"
                                 "SG_MUL_VAL_ 300 Leaf Sub 3-5;\n"
                                 "SG_MUL_VAL_ 300 Other Sub 7-7;\n"
                                 "SG_MUL_VAL_ 300 Q Second 0-0, 9 - 10;\n";

std::string Decoded(const dbc::Message& m, std::vector<uint8_t> bytes)
{
    // Raw values in the order of the result, as "name=value ". The frame's length is the number of
    // bytes passed, which is how the cases below cut a frame short.
    std::string out;
    for (const auto& d : dbc::DecodeMessage(m, bytes.data(), static_cast<int>(bytes.size())))
        out += d.signal->name + "=" + std::to_string(d.raw) + " ";
    return out;
}

TEST(DbcDecoding, ExtendedMultiplexingDecodesTheWholeTree)
{
    const Database db = Load(kExtendedMux);
    // The message has several multiplexors, but SG_MUL_VAL_ names one for each multiplexed signal,
    // so nothing had to be assumed.
    EXPECT_TRUE(db.warnings.empty());
    const dbc::Message& m = *db.Find(300, false);
    struct Case {
        std::vector<uint8_t> bytes;
        const char* decoded;
    };
    // Byte 0 holds two multiplexors: Page in the low nibble and Sub in the high one, so 0x71 is
    // Page 1 with Sub 7. The cases try the ends of the ranges: Sub 3 selects Leaf while 6 selects
    // nothing, and Second selects Q at 0, 9 and 10 but not at 11.
    const Case cases[] = {
        // Page 1, Sub 4 (in 3..5): Leaf 0x1234; Second 9 (in 9..10): Q 0x55.
        {{0x41, 0x34, 0x12, 0, 0, 0x55, 0x09, 0x77}, "Page=1 Sub=4 Common=119 Leaf=4660 Second=9 Q=85 "},
        // Page 2: Sub is not in the frame, so neither is Leaf though Sub's bits say 4.
        {{0x42, 0x34, 0x12, 0, 0, 0x55, 0x03, 0x77}, "Page=2 Common=119 P2=52 Second=3 "},
        {{0x71, 0x34, 0x12, 0, 0, 0x55, 0x00, 0x77}, "Page=1 Sub=7 Common=119 Other=52 Second=0 Q=85 "},
        {{0x61, 0x34, 0x12, 0, 0, 0x55, 0x0A, 0x77}, "Page=1 Sub=6 Common=119 Second=10 Q=85 "},
        {{0x31, 0x34, 0x12, 0, 0, 0x55, 0x0B, 0x77}, "Page=1 Sub=3 Common=119 Leaf=4660 Second=11 "},
        // Too short for Second: Q is not decoded.
        {{0x31, 0x34, 0x12}, "Page=1 Sub=3 Leaf=4660 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decoded(m, c.bytes), c.decoded);
}

// Without SG_MUL_VAL_, a multiplexed signal belongs to the message's M; of
// several, to the nearest before it, said once per signal.
TEST(DbcDecoding, MultiplexedSignalsWithoutSgMulValFollowTheirMultiplexor)
{
    // Message A has two multiplexors, B has a multiplexed signal and none to select it, and in C
    // two multiplexors each depend on the other.
    const Database db = Load("BO_ 1 A: 8 N\n"
                             " SG_ One M : 0|8@1+ (1,0) [0|0] \"\" X\n"
                             " SG_ X m1 : 8|8@1+ (1,0) [0|0] \"\" X\n"
                             " SG_ Two M : 16|8@1+ (1,0) [0|0] \"\" X\n"
                             " SG_ Y m2 : 24|8@1+ (1,0) [0|0] \"\" X\n"
                             "BO_ 2 B: 8 N\n"
                             " SG_ Lost m1 : 8|8@1+ (1,0) [0|0] \"\" X\n"
                             "BO_ 3 C: 8 N\n"
                             " SG_ L1 m1M : 0|8@1+ (1,0) [0|0] \"\" X\n"
                             " SG_ L2 m1M : 8|8@1+ (1,0) [0|0] \"\" X\n"
                             "SG_MUL_VAL_ 3 L1 L2 1-1;\nSG_MUL_VAL_ 3 L2 L1 1-1;\n");
    // X follows One, the M before it, and Y follows Two. One is 1 and Two is 2, which matches m1
    // and m2.
    EXPECT_EQ(Decoded(*db.Find(1, false), {1, 5, 2, 6}), "One=1 X=5 Two=2 Y=6 ");
    // The same numbers the other way round: One is 2 and Two is 1. Were X to follow Two, or Y to
    // follow One, they would show up here.
    EXPECT_EQ(Decoded(*db.Find(1, false), {2, 5, 1, 6}), "One=2 Two=1 ");
    // Byte 0 is 1, but no signal in message B reads it as a multiplexor, so nothing selects Lost.
    EXPECT_EQ(Decoded(*db.Find(2, false), {1, 5}), "");
    // A loop of multiplexors: cut where it closes, the other still selected.
    EXPECT_EQ(Decoded(*db.Find(3, false), {1, 1}), "L1=1 L2=1 ");
    // L2 is 0, which by SG_MUL_VAL_ would rule out L1. The loop is cut at L1, so it is decoded
    // regardless, and its 1 selects L2.
    EXPECT_EQ(Decoded(*db.Find(3, false), {1, 0}), "L1=1 L2=0 ");
    // L2 keeps its condition: L1 is 0 and does not select it, though its own byte holds 1.
    EXPECT_EQ(Decoded(*db.Find(3, false), {0, 1}), "L1=0 ");
    std::vector<std::pair<int, std::string>> warnings;
    for (const auto& w : db.warnings)
        warnings.emplace_back(w.line, w.text);
    // The numbers are the lines of the signals concerned. The loop is reported once, for L1, where
    // it was cut, and not again for L2.
    EXPECT_EQ(warnings,
              (std::vector<std::pair<int, std::string>>{
                  {3, "signal X: message A has several multiplexors and no SG_MUL_VAL_ names this signal's: taken as One's"},
                  {5, "signal Y: message A has several multiplexors and no SG_MUL_VAL_ names this signal's: taken as Two's"},
                  {7, "signal Lost is multiplexed (m1) but message B has no multiplexor (M): it is never decoded"},
                  {9, "signal L1's multiplexors select one another in a loop: L1 is decoded in every frame"}}));
}

TEST(DbcEncoding, ValuesByNameStartValuesAndWhatCannotBeSent)
{
    const Database db = Load(kSample);
    const dbc::Message& engine = *db.Find(0x100, false);
    const dbc::Signal& speed = engine.signalList[0];
    const dbc::Signal& temp = engine.signalList[1];
    const dbc::Signal& gear = engine.signalList[2];

    // Start values: Gear 5, the rest 0; bytes no signal covers stay 0.
    std::vector<uint8_t> frame = dbc::StartFrame(engine);
    // Gear lies in the low nibble of byte 3, so its 5 gives 0x05 there.
    EXPECT_EQ(frame, (std::vector<uint8_t>{0, 0, 0, 0x05, 0, 0, 0, 0}));
    // Fields no signal covers keep their bytes.
    frame[5] = 0xEE;
    frame[3] = 0xF5; // the high nibble of byte 3 is nobody's
    // "R" is the value 1 in Gear's VAL_ list. Writing it changes the low nibble and leaves the F
    // above it alone.
    ASSERT_TRUE(dbc::EncodeSignalByName(gear, "R", frame.data(), 8));
    EXPECT_EQ(frame[3], 0xF1);
    // A name the list does not hold is refused, and the comparison of the whole frame further down
    // shows that Gear still holds "R".
    EXPECT_FALSE(dbc::EncodeSignalByName(gear, "Sport", frame.data(), 8));
    // 123.456 / 0.01 is 12345.6, rounded to 12346, which is 0x303A. Speed is Motorola, so the high
    // byte comes first.
    ASSERT_TRUE(dbc::EncodeSignal(speed, 123.456, frame.data(), 8)); // to the nearest 0.01
    EXPECT_EQ(frame[0], 0x30);
    EXPECT_EQ(frame[1], 0x3A);                                    // 12346
    ASSERT_TRUE(dbc::EncodeSignal(temp, -41.3, frame.data(), 8)); // (-41.3 + 40) / 0.5 = -2.6 -> -3
    // -3 in eight bits is 0xFD.
    EXPECT_EQ(frame[2], 0xFD);
    EXPECT_EQ(frame, (std::vector<uint8_t>{0x30, 0x3A, 0xFD, 0xF1, 0, 0xEE, 0, 0}));

    // Past what the bits hold: nothing written.
    const std::vector<uint8_t> kept = frame;
    // 655.36 / 0.01 is 65536, one more than 16 unsigned bits can hold. The value is refused and
    // not cut down to fit, so the limit is that of the bits: 655.35 is accepted although the
    // database gives 300 as the maximum.
    EXPECT_FALSE(dbc::EncodeSignal(speed, 655.36, frame.data(), 8)); // 65536 steps
    EXPECT_TRUE(dbc::EncodeSignal(speed, 655.35, frame.data(), 8));
    // The accepted value above has changed the frame, so it is set back before the next refusals.
    frame = kept;
    EXPECT_FALSE(dbc::EncodeSignal(speed, -0.01, frame.data(), 8));
    // -129 steps are one below the lowest signed 8-bit number. The next line shows that -128 still
    // fits.
    EXPECT_FALSE(dbc::EncodeSignal(temp, -40 - 0.5 * 129, frame.data(), 8)); // -129 in 8 signed bits
    EXPECT_TRUE(dbc::EncodeSignal(temp, -40 - 0.5 * 128, frame.data(), 8));
    // From here to the end all calls are refused, so the frame must still equal this copy when it
    // is compared last.
    frame = kept;
    EXPECT_FALSE(dbc::EncodeSignal(temp, std::nan(""), frame.data(), 8));
    // Encoding divides by the factor, so with a factor of 0 there is no raw value to find, not
    // even for a value equal to the offset.
    dbc::Signal zero = Sig(0, 8, ByteOrder::Intel, false, 0, 0);
    EXPECT_FALSE(dbc::EncodeSignal(zero, 0, frame.data(), 8));
    EXPECT_EQ(frame, kept);
}

// The number of decimals comes from the signal and not from the value, so values of one signal
// line up: 100 with a factor of 0.01 is written "100.00".
TEST(DbcDecoding, ValuesAsTextHaveTheFactorsDigits)
{
    struct Case {
        double factor, offset, value;
        const char* text;
    };
    // The decimals follow whichever of factor and offset has more: factor 1 with offset 0.25 gives
    // two. A factor written as 1E-06 counts as six decimals, a factor of 10 as none. Negative
    // zero, as a negative factor yields for a raw 0, is written without its sign.
    const Case cases[] = {
        {1, 0, 42, "42"},
        {0.01, 0, 100, "100.00"},
        {0.5, -40, -78, "-78.0"},
        {1E-06, 0, -0.001, "-0.001000"},
        {0.01587, 0, 63 * 0.01587, "0.99981"},
        {-2, 0, -0.0, "0"},
        {10, -1000, 0, "0"},
        {1, 0.25, 1.25, "1.25"},
    };
    for (const Case& c : cases) {
        // Start and length are mere fillers: 100 at a factor of 0.01 would be the raw value 10000,
        // far beyond eight bits, and is written all the same.
        const dbc::Signal s = Sig(0, 8, ByteOrder::Intel, false, c.factor, c.offset);
        EXPECT_EQ(dbc::FormatValue(s, c.value), c.text) << c.factor;
    }
}

} // namespace
