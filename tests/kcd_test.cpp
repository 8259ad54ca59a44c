// The KCD reader: small texts for each case, and a file that describes the
// same bus as a DBC file, read into equal databases that decode and encode
// hand-computed frames alike.
#include "dbc/codec.h"
#include "dbc/reader.h"
#include "kcd/reader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using dbc::ByteOrder;
using dbc::Database;
using dbc::ValueType;

// The folder comes from a macro that the build must define as a string, without needing a slash at
// its end.
std::string DataPath(const std::string& name)
{
    return std::string(QUILLMOTE_KCD_DIR) + "/" + name;
}

// A message element on line 3 (column 1) and after.
std::string OnBus(const std::string& messages)
{
    return "<NetworkDefinition xmlns=\"http://kayak.2codeornot2code.org/1.0\">\n<Bus name=\"B\">\n" + messages +
           "\n</Bus>\n</NetworkDefinition>\n";
}

// A signal element on line 4 (column 1), in message 0x100 "M" of 8 bytes.
std::string InMessage(const std::string& signals)
{
    return OnBus("<Message id=\"0x100\" name=\"M\" length=\"8\">\n" + signals + "\n</Message>");
}

// For texts that must load. ASSERT cannot be used in a function that returns a value, so after a
// failure the caller still gets the database as it stands. Callers therefore check sizes first or
// use at(), which throws instead of reading past the end.
Database Load(const std::string& text)
{
    Database db;
    dbc::ReadError error;
    EXPECT_TRUE(kcd::Read(text, "test.kcd", db, error)) << error.Text();
    return db;
}

// Checks how one signal element becomes a dbc::Signal, with the start bit as the main point. KCD
// gives the least significant bit for both byte orders, while the database keeps the most
// significant bit for a Motorola signal, so big-endian offsets have to be converted.
TEST(KcdReader, SignalsTakeTheirBitsValuesAndDefaults)
{
    // The startBit here is the value expected after reading, not the offset written in the
    // element.
    struct Case {
        const char* what;
        std::string signal;
        int startBit, length;
        ByteOrder order;
        bool isSigned;
        ValueType type;
        double factor, offset, minimum, maximum;
        const char* unit;
    };
    // A big-endian signal climbs from its offset to bit 7 of that byte, then goes on at bit 0 of
    // the byte before. Offset 12 with 8 bits takes bits 12 to 15, then 0 to 3, so it starts at bit
    // 3. Offset 49 with 5 bits stays in its byte and starts at 53. With offset 56 and 64 bits the
    // climb ends at bit 7 of byte 0.
    const Case cases[] = {
        {"nothing but a name and an offset: 1 bit, little-endian, unsigned, factor 1",
         R"(<Signal name="S" offset="5"/>)", 5, 1, ByteOrder::Intel, false, ValueType::Integer, 1, 0, 0, 0, ""},
        {"little-endian across bytes", R"(<Signal name="S" offset="4" length="12" endianess="little"/>)", 4, 12,
         ByteOrder::Intel, false, ValueType::Integer, 1, 0, 0, 0, ""},
        {"big-endian, least significant bit at bit 8: the most at bit 7",
         R"(<Signal name="S" offset="8" length="16" endianess="big"/>)", 7, 16, ByteOrder::Motorola, false,
         ValueType::Integer, 1, 0, 0, 0, ""},
        {"big-endian from the middle of a byte", R"(<Signal name="S" offset="12" length="8" endianess="big"/>)", 3, 8,
         ByteOrder::Motorola, false, ValueType::Integer, 1, 0, 0, 0, ""},
        {"big-endian within one byte", R"(<Signal name="S" offset="49" length="5" endianess="big"/>)", 53, 5,
         ByteOrder::Motorola, false, ValueType::Integer, 1, 0, 0, 0, ""},
        {"big-endian, all 64 bits", R"(<Signal name="S" offset="56" length="64" endianess="big"/>)", 7, 64,
         ByteOrder::Motorola, false, ValueType::Integer, 1, 0, 0, 0, ""},
        {"signed, slope, intercept, unit, range",
         R"(<Signal name="S" offset="16" length="8"><Value type="signed" slope="0.5" intercept="-40" unit="degC" min="-40" max="100"/></Signal>)",
         16, 8, ByteOrder::Intel, true, ValueType::Integer, 0.5, -40, -40, 100, "degC"},
        {"an IEEE single", R"(<Signal name="S" offset="32" length="32"><Value type="single" slope="2"/></Signal>)", 32,
         32, ByteOrder::Intel, false, ValueType::Float, 2, 0, 0, 0, ""},
        {"an IEEE double, big-endian",
         R"(<Signal name="S" offset="56" length="64" endianess="big"><Value type="double"/></Signal>)", 7, 64,
         ByteOrder::Motorola, false, ValueType::Double, 1, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Database db = Load(InMessage(c.signal));
        // Both sizes are asserted because the next lines index the lists without a check.
        ASSERT_EQ(db.messages.size(), 1u);
        ASSERT_EQ(db.messages[0].signalList.size(), 1u);
        const dbc::Signal& s = db.messages[0].signalList[0];
        EXPECT_EQ(s.name, "S");
        EXPECT_EQ(s.startBit, c.startBit);
        EXPECT_EQ(s.length, c.length);
        EXPECT_EQ(s.order, c.order);
        EXPECT_EQ(s.isSigned, c.isSigned);
        EXPECT_EQ(s.type, c.type);
        // Exact comparison of doubles works here since the values in the table, such as 0.5 and
        // -40, have exact binary forms.
        EXPECT_EQ(s.factor, c.factor);
        EXPECT_EQ(s.offset, c.offset);
        EXPECT_EQ(s.minimum, c.minimum);
        EXPECT_EQ(s.maximum, c.maximum);
        EXPECT_EQ(s.unit, c.unit);
        EXPECT_EQ(s.line, 4);
    }
}

// One text with two buses covers what a single signal cannot show: references by node id, both
// identifier formats, comments, labels and unknown elements. The line breaks in the raw string
// count, since a line number is checked below.
TEST(KcdReader, MessagesNodesLabelsAndWhatIsSkipped)
{
    const Database db = Load(R"(<?xml version="1.0"?>
<NetworkDefinition>
  <Document version="7"/>
  <Node id="1" name="ECU"/>
  <Node id="2" name="Dash"/>
  <Extra><Signal name="Lost" offset="0"/></Extra>
  <Bus name="A">
    <Message id="0x1A0" name="Auto" interval="20">
      <Producer><NodeRef id="2"/><NodeRef id="9"/></Producer>
      <Signal name="Big" offset="8" length="12" endianess="big"/>
      <Signal name="Low" offset="0" length="4"/>
    </Message>
    <Message id="291" name="Decimal" length="0"/>
  </Bus>
  <Bus name="B">
    <Message id="0x1FFFFFFF" name="Ext" format="extended" length="64">
      <Notes>two <![CDATA[<lines>]]>
and &amp; more</Notes>
      <Signal name="State" offset="0" length="8">
        <Consumer><NodeRef id="1"/></Consumer>
        <LabelSet>
          <Label name="Off" value="0"/>
          <LabelGroup name="Fault" from="250" to="252"/>
          <Other/>
        </LabelSet>
      </Signal>
    </Message>
  </Bus>
</NetworkDefinition>
<!-- after the root -->
)");
    EXPECT_EQ(db.version, "7");
    // Nodes are listed by name in the order of the text. Their ids serve to resolve references
    // such as the NodeRef elements.
    EXPECT_EQ(db.nodes, (std::vector<std::string>{"ECU", "Dash"}));
    // Messages of both buses land in one list, in the order of the text, so the one from bus B is
    // at index 2.
    ASSERT_EQ(db.messages.size(), 3u);
    const dbc::Message& a = db.messages[0];
    EXPECT_EQ(a.fileId, 0x1A0u);
    EXPECT_EQ(a.name, "Auto");
    EXPECT_EQ(a.line, 8);
    EXPECT_EQ(a.cycleTimeMs, 20);
    // The producer refers to node 2, which is Dash. The second reference, to node 9, finds no node
    // and must not disturb this result.
    EXPECT_EQ(a.sender, "Dash");
    // With one producer resolved, the sender holds it and the further transmitters stay empty.
    EXPECT_TRUE(a.transmitters.empty());
    // length "auto": the big-endian signal's least significant bit is in byte 1.
    EXPECT_EQ(a.length, 2);
    // The id is written without 0x here and so is read as decimal.
    EXPECT_EQ(db.messages[1].fileId, 291u);
    // An explicit length of 0 is kept as it is, unlike the left-out length of the message before,
    // which is worked out from the signals.
    EXPECT_EQ(db.messages[1].length, 0);
    const dbc::Message& e = db.messages[2];
    EXPECT_TRUE(e.Extended());
    // CanId() gives the bare 29-bit number, while the format is asked for through Extended().
    EXPECT_EQ(e.CanId(), 0x1FFFFFFFu);
    EXPECT_EQ(e.length, 64);
    // The text around the CDATA section, the section itself and the resolved entity are joined
    // into one comment, with the line break kept.
    EXPECT_EQ(e.comment, "two <lines>\nand & more");
    ASSERT_EQ(e.signalList.size(), 1u);
    EXPECT_EQ(e.signalList[0].receivers, (std::vector<std::string>{"ECU"}));
    // A label group is spread out to one entry for each value from 250 to 252, both ends included,
    // beside the single label Off.
    EXPECT_EQ(e.signalList[0].values,
              (dbc::ValueTable{{0, "Off"}, {250, "Fault"}, {251, "Fault"}, {252, "Fault"}}));
    // Extra and Other skipped; NodeRef 9 names no node.
    EXPECT_EQ(db.skippedSections, 2);
    // This is the reference to node 9, which is counted and does not make the read fail.
    EXPECT_EQ(db.unresolved, 1);
    // Find compares number and format together and returns a pointer into the message list, which
    // is why the address itself can be compared. Asked for the same number as a standard
    // identifier, it finds nothing.
    EXPECT_EQ(db.Find(0x1FFFFFFF, true), &e);
    EXPECT_EQ(db.Find(0x1FFFFFFF, false), nullptr);
    EXPECT_EQ(db.Find(0x1A0, false), &a);
}

// The Latin-1 degree sign is the single byte B0 and must come out as the two bytes C2 B0. A text
// that is already UTF-8 must come out unchanged, with the byte order mark at its start accepted.
TEST(KcdReader, TextInOtherEncodingsComesOutAsUtf8)
{
    // The literal is split before the C because a hex escape takes in as many hex digits as
    // follow, and C is one. The same holds for the e after 9F further down.
    const Database latin1 = Load("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" +
                                 InMessage("<Signal name=\"T\" offset=\"0\"><Value unit=\"\xB0" "C\"/></Signal>"));
    EXPECT_EQ(latin1.messages.at(0).signalList.at(0).unit, "\xC2\xB0" "C");
    const Database bom =
        Load("\xEF\xBB\xBF" + InMessage("<Signal name=\"Gr\xC3\xB6\xC3\x9F" "e\" offset=\"0\"/>"));
    EXPECT_EQ(bom.messages.at(0).signalList.at(0).name, "Gr\xC3\xB6\xC3\x9F" "e");
}

// Nested multiplexors become a flat list in which a multiplexed signal names its switch by
// position. The list runs Page, A, B, Sub, D, Always, Bank, E, counted from 0, so D points at 3,
// Sub, and E at 6, Bank. The test checks these links first and then decodes frames through them.
TEST(KcdReader, MultiplexingSelectsTheGroupsSignalsNestedAndSeveral)
{
    // Page selects A (0) or B and C (3); within page 3, Sub selects D (1).
    // Bank, a second multiplexor, selects E (2).
    const Database db = Load(InMessage(R"(<Multiplex name="Page" offset="0" length="2">
  <MuxGroup count="0"><Signal name="A" offset="8" length="8"/></MuxGroup>
  <MuxGroup count="3">
    <Signal name="B" offset="8" length="16"/>
    <Multiplex name="Sub" offset="24" length="4">
      <MuxGroup count="1"><Signal name="D" offset="28" length="4"/></MuxGroup>
    </Multiplex>
  </MuxGroup>
</Multiplex>
<Signal name="Always" offset="2" length="6"/>
<Multiplex name="Bank" offset="32" length="8">
  <MuxGroup count="2"><Signal name="E" offset="40" length="8"/></MuxGroup>
</Multiplex>)"));
    const dbc::Message& m = db.messages.at(0);
    // The muxSwitch is an index into the message's signal list, with -1 for a signal that depends
    // on no switch. The value is the count of the group the signal stands in.
    struct Expected {
        const char* name;
        bool multiplexor, multiplexed;
        int muxSwitch;
        uint64_t value;
    };
    // Sub is both kinds at once: it selects D and is itself present only while Page is 3. The
    // order matters, since moving a signal would change the indices in the other rows.
    const Expected expected[] = {{"Page", true, false, -1, 0}, {"A", false, true, 0, 0}, {"B", false, true, 0, 3},
                                 {"Sub", true, true, 0, 3},    {"D", false, true, 3, 1}, {"Always", false, false, -1, 0},
                                 {"Bank", true, false, -1, 0}, {"E", false, true, 6, 2}};
    // Asserted before the loop, which indexes both lists with the same counter.
    ASSERT_EQ(m.signalList.size(), std::size(expected));
    for (std::size_t k = 0; k < std::size(expected); ++k) {
        const dbc::Signal& sig = m.signalList[k];
        const Expected& x = expected[k];
        SCOPED_TRACE(x.name);
        EXPECT_EQ(sig.name, x.name);
        EXPECT_EQ(sig.multiplexor, x.multiplexor);
        EXPECT_EQ(sig.multiplexed, x.multiplexed);
        EXPECT_EQ(sig.muxSwitch, x.muxSwitch);
        // For a signal without a switch the expected value is just a filler, so it is not
        // compared.
        if (x.multiplexed) {
            EXPECT_EQ(sig.muxValue, x.value);
            // One group count is stored as a range that starts and ends on the same value, so 3
            // becomes 3 to 3.
            EXPECT_EQ(sig.muxRanges, (std::vector<dbc::MuxRange>{{x.value, x.value}}));
        }
    }

    // Joins the signals that DecodeMessage returns, by name and raw value. A signal whose group is
    // not selected is missing from the text, so the comparison shows absence as well as value.
    const auto decoded = [&](std::vector<uint8_t> bytes) {
        std::string text;
        for (const dbc::DecodedSignal& d : dbc::DecodeMessage(m, bytes.data(), static_cast<int>(bytes.size())))
            text += d.signal->name + "=" + std::to_string(d.raw) + " ";
        return text;
    };
    // Byte 0: Page in bits 0-1, Always in 2-7; byte 3: Sub low nibble, D high; byte 4 Bank, byte 5 E.
    EXPECT_EQ(decoded({0xFC, 0x12, 0x34, 0x51, 0x02, 0x77}), "Page=0 A=18 Always=63 Bank=2 E=119 ");
    // Page 3 selects B, which is little-endian: bytes 12 34 give 0x3412, or 13330. Byte 3 is 0x51,
    // so Sub is 1 and selects D, which is 5. Bank is 0, for which no group exists, so E is left
    // out although its byte is set.
    EXPECT_EQ(decoded({0x03, 0x12, 0x34, 0x51, 0x00, 0x77}), "Page=3 B=13330 Sub=1 D=5 Always=0 Bank=0 ");
    // With the low nibble of byte 3 at 2, Sub is still shown because Page selects it, but no group
    // of Sub has the count 2, so D drops out.
    EXPECT_EQ(decoded({0x03, 0x12, 0x34, 0x52, 0x00, 0x77}), "Page=3 B=13330 Sub=2 Always=0 Bank=0 ");
    // Page 2 has no group. Sub drops out with everything below it, and D does not appear although
    // the nibble that would select it is 1.
    EXPECT_EQ(decoded({0x02, 0x12, 0x34, 0x51, 0x00, 0x77}), "Page=2 Always=0 Bank=0 ");
}

// A type that does not fit the length costs the signal its type, not the whole file: the read
// succeeds, the signal stays an integer and a warning tells why.
TEST(KcdReader, AnIeeeTypeOnASignalOfAnotherLengthIsAWarning)
{
    const Database db = Load(InMessage("<Signal name=\"S\" offset=\"0\" length=\"16\">\n  <Value type=\"single\"/>\n</Signal>"));
    const dbc::Signal& sig = db.messages.at(0).signalList.at(0);
    EXPECT_EQ(sig.type, ValueType::Integer);
    ASSERT_EQ(db.warnings.size(), 1u);
    EXPECT_EQ(db.warnings[0].line, 5);
    EXPECT_EQ(db.warnings[0].text, "signal S has 16 bits, an IEEE single needs 32: read as an integer");
}

TEST(KcdReader, ErrorsSayWhereAndWhat)
{
    struct Case {
        std::string text;
        std::string error; // line:column: message
    };
    // One character more than the longest name accepted. The expected message shows only 25 of
    // them, so that a huge name does not flood the error text.
    const std::string longName(dbc::kMaxNameLength + 1, 'n');
    // The column is where the element at fault begins: a signal tag of 28 characters puts the
    // value element after it at 29. Limits are tried one step outside: 65 bytes, offset 512, count
    // 256, and labels from 0 to 4096, which are 4097 values. A 16-bit big-endian signal at offset
    // 0 has room for 8 bits up to bit 7 and none for the rest. The row for invalid UTF-8 expects
    // no position, so its text starts with a blank.
    const Case cases[] = {
        {"", "1:1: not well-formed XML: Premature end of document."},
        {"<Database/>", "1:1: not a KCD file: its root element is <Database>, not <NetworkDefinition>"},
        {"VERSION \"\"\n", "1:1: not well-formed XML: Start tag expected."},
        {OnBus("<Message id=\"0x1\" name=\"A\">\n</Bus>"),
         "4:6: not well-formed XML: Opening and ending tag mismatch."},
        {OnBus("<Message name=\"A\"/>"), "3:1: <Message name=\"A\"> has no attribute id"},
        {OnBus("<Message id=\"0x1\"/>"), "3:1: <Message> has no attribute name"},
        {OnBus("<Message id=\"0x1\" name=\"\"/>"), "3:1: <Message>: the name is empty"},
        {OnBus("<Message id=\"0x800\" name=\"A\"/>"),
         "3:1: <Message name=\"A\">: id=\"0x800\" is not an identifier from 0x0 to 0x7FF"},
        {OnBus("<Message id=\"0x20000000\" name=\"A\" format=\"extended\"/>"),
         "3:1: <Message name=\"A\">: id=\"0x20000000\" is not an identifier from 0x0 to 0x1FFFFFFF"},
        {OnBus("<Message id=\"0xZ\" name=\"A\"/>"),
         "3:1: <Message name=\"A\">: id=\"0xZ\" is not an identifier from 0x0 to 0x7FF"},
        {OnBus("<Message id=\"0x1\" name=\"A\" format=\"fd\"/>"),
         "3:1: <Message name=\"A\">: format=\"fd\" is not standard or extended"},
        {OnBus("<Message id=\"0x1\" name=\"A\" length=\"65\"/>"),
         "3:1: <Message name=\"A\">: length=\"65\" is not an integer from 0 to 64"},
        {OnBus("<Message id=\"0x1\" name=\"A\" interval=\"-5\"/>"),
         "3:1: <Message name=\"A\">: interval=\"-5\" is not an integer from 0 to 2147483647"},
        {OnBus("<Message id=\"0x1\" name=\"A\"/>\n<Message id=\"0x001\" name=\"B\"/>"),
         "4:1: <Message name=\"B\">: message 0x001 is defined twice (first on line 3)"},
        {OnBus("<Message id=\"0x" + std::string(3, '1') + "\" name=\"" + longName + "\"/>"),
         "3:1: <Message name=\"" + std::string(25, 'n') + "...: the name is longer than the longest read (1024)"},
        {InMessage("<Signal name=\"S\"/>"), "4:1: <Signal name=\"S\"> has no attribute offset"},
        {InMessage("<Signal name=\"S\" offset=\"512\"/>"),
         "4:1: <Signal name=\"S\">: offset=\"512\" is not an integer from 0 to 511"},
        {InMessage("<Signal name=\"S\" offset=\"0\" length=\"0\"/>"),
         "4:1: <Signal name=\"S\">: length=\"0\" is not an integer from 1 to 64"},
        {InMessage("<Signal name=\"S\" offset=\"0\" endianess=\"middle\"/>"),
         "4:1: <Signal name=\"S\">: endianess=\"middle\" is not little or big"},
        {InMessage("<Signal name=\"S\" offset=\"0\" length=\"16\" endianess=\"big\"/>"),
         "4:1: <Signal name=\"S\">: the big-endian signal's bits go before the first byte (offset 0, length 16)"},
        {InMessage("<Signal name=\"S\" offset=\"500\" length=\"16\"/>"),
         "4:1: <Signal name=\"S\">: the signal's bits go past 64 bytes (offset 500, length 16)"},
        {InMessage("<Signal name=\"S\" offset=\"0\">\n  <Value slope=\"fast\"/></Signal>"),
         "5:3: <Value>: slope=\"fast\" is not a number"},
        {InMessage("<Signal name=\"S\" offset=\"0\"><Value type=\"float\"/></Signal>"),
         "4:29: <Value>: type=\"float\" is not unsigned or signed or single or double"},
        {InMessage("<Signal name=\"S\" offset=\"0\"/>\n<Signal name=\"S\" offset=\"1\"/>"),
         "5:1: <Signal name=\"S\">: message M already has a signal S"},
        {InMessage("<Multiplex name=\"X\" offset=\"0\" length=\"8\">\n<MuxGroup count=\"1\">"
                   "<Signal name=\"X\" offset=\"8\"/></MuxGroup></Multiplex>"),
         "5:21: <Signal name=\"X\">: message M already has a signal X"},
        {InMessage("<Multiplex name=\"X\" offset=\"0\" length=\"8\">\n<MuxGroup/></Multiplex>"),
         "5:1: <MuxGroup> has no attribute count"},
        {InMessage("<Multiplex name=\"X\" offset=\"0\" length=\"8\">\n<MuxGroup count=\"256\"/></Multiplex>"),
         "5:1: <MuxGroup>: count=\"256\" is not an integer from 0 to 255"},
        {InMessage("<Signal name=\"S\" offset=\"0\"><LabelSet>\n<Label name=\"On\"/></LabelSet></Signal>"),
         "5:1: <Label name=\"On\"> has no attribute value"},
        {InMessage("<Signal name=\"S\" offset=\"0\"><LabelSet>\n<LabelGroup name=\"G\" from=\"5\" to=\"4\"/>"
                   "</LabelSet></Signal>"),
         "5:1: <LabelGroup name=\"G\">: from 5 to 4 is not a range of 1 to 4096 values"},
        {InMessage("<Signal name=\"S\" offset=\"0\"><LabelSet>\n<LabelGroup name=\"G\" from=\"0\" to=\"4096\"/>"
                   "</LabelSet></Signal>"),
         "5:1: <LabelGroup name=\"G\">: from 0 to 4096 is not a range of 1 to 4096 values"},
        {"<NetworkDefinition>\n<Node id=\"1\" name=\"A\"/>\n<Node id=\"1\" name=\"B\"/>\n</NetworkDefinition>",
         "3:1: <Node name=\"B\">: node id 1 is defined twice"},
        {"<?xml version=\"1.0\" encoding=\"EBCDIC-XYZ\"?>\n<NetworkDefinition/>",
         "1:1: the encoding EBCDIC-XYZ is not one this program reads"},
        {"<NetworkDefinition>\xFF</NetworkDefinition>", " the text is not valid UTF-8"},
        {"<NetworkDefinition/>\n<NetworkDefinition/>", "2:20: not well-formed XML: Extra content at end of document."},
    };
    for (const Case& c : cases) {
        // The trace is cut to 200 characters because the row with the overlong name would
        // otherwise fill the output.
        SCOPED_TRACE(c.text.substr(0, 200));
        Database db;
        dbc::ReadError error;
        // On an unexpected success the error would hold nothing worth comparing, so the test stops
        // here.
        ASSERT_FALSE(kcd::Read(c.text, "bad.kcd", db, error));
        EXPECT_EQ(error.Text(), "bad.kcd:" + c.error);
    }
}

// Two databases describe the same bus: messages and signals alike, field by field.
void ExpectSameDatabase(const Database& kcd, const Database& dbc)
{
    EXPECT_EQ(kcd.version, dbc.version);
    EXPECT_EQ(kcd.nodes, dbc.nodes);
    // Warnings are required to be absent, not merely equal, so a fixture that makes a reader give
    // way on a signal fails here. Paths, line numbers and the counts of skipped or unresolved
    // items are not compared, as they depend on the file and not on the bus.
    EXPECT_TRUE(kcd.warnings.empty());
    EXPECT_TRUE(dbc.warnings.empty());
    // An ASSERT in a helper leaves only the helper. The calling test is marked as failed but goes
    // on after the call.
    ASSERT_EQ(kcd.messages.size(), dbc.messages.size());
    // Messages are paired by position, and so are the signals below. Both files must therefore
    // list them in the same order.
    for (std::size_t k = 0; k < kcd.messages.size(); ++k) {
        const dbc::Message& a = kcd.messages[k];
        const dbc::Message& b = dbc.messages[k];
        SCOPED_TRACE(b.name);
        EXPECT_EQ(a.fileId, b.fileId);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.length, b.length);
        EXPECT_EQ(a.sender, b.sender);
        EXPECT_EQ(a.transmitters, b.transmitters);
        EXPECT_EQ(a.comment, b.comment);
        EXPECT_EQ(a.cycleTimeMs, b.cycleTimeMs);
        ASSERT_EQ(a.signalList.size(), b.signalList.size());
        for (std::size_t j = 0; j < a.signalList.size(); ++j) {
            const dbc::Signal& s = a.signalList[j];
            const dbc::Signal& t = b.signalList[j];
            SCOPED_TRACE(t.name);
            EXPECT_EQ(s.name, t.name);
            EXPECT_EQ(s.startBit, t.startBit);
            EXPECT_EQ(s.length, t.length);
            EXPECT_EQ(s.order, t.order);
            EXPECT_EQ(s.type, t.type);
            if (t.type == ValueType::Integer) { // an IEEE value carries its own sign
                EXPECT_EQ(s.isSigned, t.isSigned);
            }
            EXPECT_EQ(s.factor, t.factor);
            EXPECT_EQ(s.offset, t.offset);
            EXPECT_EQ(s.minimum, t.minimum);
            EXPECT_EQ(s.maximum, t.maximum);
            EXPECT_EQ(s.unit, t.unit);
            EXPECT_EQ(s.receivers, t.receivers);
            EXPECT_EQ(s.multiplexor, t.multiplexor);
            EXPECT_EQ(s.multiplexed, t.multiplexed);
            EXPECT_EQ(s.muxValue, t.muxValue);
            // A switch is stored as an index, so equal values here mean the same signal only
            // because the names at each position were compared as well.
            EXPECT_EQ(s.muxSwitch, t.muxSwitch);
            EXPECT_EQ(s.muxRanges, t.muxRanges);
            EXPECT_EQ(s.comment, t.comment);
            EXPECT_EQ(s.values, t.values);
        }
    }
}

// Three steps, each resting on the one before: both files load into equal databases, both
// databases decode the same frames to the same text, and the values encode back into the bytes.
// Anyone changing engine.kcd or engine.dbc has to change the other file too, and the frames below
// if a decoded signal is touched.
TEST(KcdReader, TheSameBusAsADbcFileLoadsDecodesAndEncodesAlike)
{
    Database fromKcd, fromDbc;
    dbc::ReadError error;
    ASSERT_TRUE(kcd::ReadFile(DataPath("engine.kcd"), fromKcd, error)) << error.Text();
    ASSERT_TRUE(dbc::ReadFile(DataPath("engine.dbc"), fromDbc, error)) << error.Text();
    ExpectSameDatabase(fromKcd, fromDbc);

    // Hand-computed frames. Engine: Speed 0x3039 (big-endian, bytes 0-1), Temp
    // 0xB4 = -76, Gear the low nibble of byte 3, Torque 0xF38 = -200 (big-endian:
    // the low nibble of byte 4, then byte 5), Odd bits 5..1 of byte 6 = 10110.
    // The other bits are set, to be left out.
    struct Frame {
        uint32_t id;
        bool extended;
        std::vector<uint8_t> bytes;
        const char* decoded;
    };
    // Worked through for the first row: 0x3039 is 12345 and shows as 123.45. Torque has 12 bits,
    // so 0xF38 is 3896 - 4096 = -200, shown as -100.0 after scaling. Byte 6 is 0xED, or 11101101,
    // whose bits 5 to 1 are 10110, which is 22. In the other two rows byte 0 chooses the page, so
    // the same message shows PageA or PageB, while Level is there in both.
    const Frame frames[] = {
        {0x100, false, {0x30, 0x39, 0xB4, 0x53, 0xAF, 0x38, 0xED, 0x55},
         "Speed=123.45 Temp=-78.0 Gear=3(D) Torque=-100.0 Odd=22 "},
        // Diag, page 0: PageA 0x1234 little-endian; Level the single 1.5 (0x3FC00000).
        {0x18FEF100, true, {0x00, 0x34, 0x12, 0xFF, 0x00, 0x00, 0xC0, 0x3F}, "Page=0(Counters) PageA=4660 Level=1.5 "},
        // Page 1: PageB 0xABCDEF big-endian in bytes 1-3.
        {0x18FEF100, true, {0x01, 0xAB, 0xCD, 0xEF, 0x00, 0x00, 0xC0, 0x3F},
         "Page=1(Totals) PageB=11259375 Level=1.5 "},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.decoded);
        // Index 0 is the text from the KCD database, index 1 the one from the DBC database.
        std::string texts[2];
        for (int k = 0; k < 2; ++k) {
            const dbc::Message* m = (k == 0 ? fromKcd : fromDbc).Find(f.id, f.extended);
            // The pointer is used right below, so a message that is not found has to end the test.
            ASSERT_NE(m, nullptr);
            // The fixed 8 is the size of every frame in the table. A shorter frame added there
            // would be read past its end.
            for (const dbc::DecodedSignal& d : dbc::DecodeMessage(*m, f.bytes.data(), 8)) {
                texts[k] += d.signal->name + "=" + dbc::FormatValue(*d.signal, d.value);
                // Only a value with a label has a description. Gear 3 becomes 3(D), while Speed
                // gets no parentheses.
                if (d.description)
                    texts[k] += "(" + *d.description + ")";
                texts[k] += " ";
            }
        }
        EXPECT_EQ(texts[0], f.decoded);
        EXPECT_EQ(texts[1], f.decoded);
    }

    // Encoded from zeros, the same values give the frame above without the extra bits.
    const dbc::Message& engine = *fromKcd.Find(0x100, false);
    // Starting from zeros makes a stray bit visible: a bit outside the encoded signals must still
    // be 0 at the end.
    uint8_t bytes[8] = {};
    const std::pair<const char*, double> values[] = {
        {"Speed", 123.45}, {"Temp", -78}, {"Gear", 3}, {"Torque", -100}, {"Odd", 22}};
    for (const auto& [name, value] : values)
        ASSERT_TRUE(dbc::EncodeSignal(*engine.FindSignal(name), value, bytes, 8)) << name;
    // Compared with the first frame above, byte 3 keeps just Gear's nibble, 03 instead of 53, and
    // byte 4 just Torque's, 0F instead of AF. Odd is 22 shifted up by one bit, 0x2C, and byte 7
    // belongs to none of the five signals.
    const uint8_t expected[8] = {0x30, 0x39, 0xB4, 0x03, 0x0F, 0x38, 0x2C, 0x00};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
}

// Covers the choice between the two readers: a .kcd name decides in either case of letters, and
// for .xml the text does. It also checks the files that cannot be read at all.
TEST(KcdReader, AFileIsReadByTheFormatItsNameOrTextSays)
{
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "kcd_format";
    // Leftovers of a broken run have to go first, because mkfifo below fails when its path already
    // exists.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The stream is a temporary that closes at the end of its statement, so the text is on disk
    // before the path is returned. Binary mode keeps the bytes as given.
    const auto write = [&](const std::string& name, const std::string& text) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    };
    std::ifstream in(DataPath("engine.kcd"), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string kcdText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Identifier 256 is 0x100, the same as Engine in the KCD file, so one lookup below serves both
    // formats.
    const std::string dbcText = "VERSION \"\"\nBO_ 256 Engine: 8 ECU\n";
    struct Case {
        std::string path;
        const char* error; // empty: loads, with Engine
    };
    // Building the table writes the files, so they exist before the loop starts; missing.kcd is
    // named but not written. For bare.xml the declaration is cut off after its closing mark and
    // blanks are put in front, which XML permits only when there is no declaration. The format
    // must then be recognized from the root element.
    const Case cases[] = {
        {write("car.kcd", kcdText), ""},
        {write("CAR.KCD", kcdText), ""},
        {write("car.xml", kcdText), ""}, // by its text
        {write("bare.xml", "\n  " + kcdText.substr(kcdText.find("?>") + 2)), ""},
        {write("car.dbc", dbcText), ""},
        {write("car.txt", dbcText), ""},
        // A .kcd is read as KCD even when it holds DBC text.
        {write("wrong.kcd", dbcText), ":1:1: not well-formed XML: Start tag expected."},
        {(dir / "missing.kcd").string(), ": cannot be opened (No such file or directory)"},
        {dir.string(), ": is not a regular file but a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Database db;
        dbc::ReadError error;
        const bool ok = kcd::ReadDatabaseFile(c.path, db, error);
        // An empty error text means the file must load, and the lookup of Engine shows that a
        // reader really took in its content.
        if (*c.error == 0) {
            ASSERT_TRUE(ok) << error.Text();
            EXPECT_EQ(db.path, c.path);
            ASSERT_NE(db.Find(0x100, false), nullptr);
            EXPECT_EQ(db.Find(0x100, false)->name, "Engine");
        } else {
            ASSERT_FALSE(ok);
            // The expected text begins with its own colon, followed by line and column for a
            // mistake in the text, or by a blank when the file could not be read at all.
            EXPECT_EQ(error.Text(), c.path + c.error);
        }
    }
    // A named pipe is refused at once, not waited on.
    const std::string fifo = (dir / "pipe.kcd").string();
    // No process ever writes to this pipe. A plain open for reading would wait for a writer and
    // hang the test, so the kind of file has to be found out without such an open.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Database db;
    dbc::ReadError error;
    EXPECT_FALSE(kcd::ReadFile(fifo, db, error));
    EXPECT_EQ(error.Text(), fifo + ": is not a regular file but a named pipe (FIFO)");
    // Reached only when no ASSERT above has failed. Otherwise the folder stays behind until the
    // next run clears it.
    std::filesystem::remove_all(dir);
}

} // namespace
