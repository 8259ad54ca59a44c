/*
 * Turns the text of a KCD file into a dbc::Database in one forward pass. Load fetches the file and
 * hands its text to Read here or to dbc::Read; Read empties the result and runs a Reader over the
 * decoded characters. The Reader descends recursively: Children passes each child's start tag to a
 * callback, which must consume that child up to its end tag, so the position of the one XML stream
 * is state that all the reading methods share. A fault at any depth is thrown as a Failure, which
 * Read turns into the caller's ReadError.
 */
#include "kcd/reader.h"

#include "platform/inputfile.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace kcd {

namespace {

// The most values one LabelGroup names: each is an entry of the value table.
constexpr int64_t kMaxLabelGroup = 4096;

// Thrown by the helpers and caught in Read, so the reading methods need no error returns. Line and
// column 0 mean that no place is known, as when the text cannot be decoded.
struct Failure {
    int line = 0;
    int column = 0;
    std::string message;
};

// Counted from 1 when PlaceOf makes it.
struct Place {
    int line = 0;
    int column = 0;
};

// A start tag: its name, its attributes and where it begins.
struct Element {
    QString name;
    QXmlStreamAttributes attributes;
    Place at;
};

// The file's characters: by its byte order mark, else by the encoding its
// XML declaration names, else UTF-8. Decoded here rather than by the XML
// reader so that places are counted in the characters read.
QString Decode(std::string_view text)
{
    const QByteArrayView bytes(text.data(), static_cast<qsizetype>(text.size()));
    // Given '<' as the expected first character, this also recognises UTF-16 or UTF-32 without a
    // byte order mark. The declaration is consulted only when this finds nothing.
    std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForData(bytes, u'<');
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    QString name = "UTF-8";
    if (!encoding) {
        // Latin-1 maps each byte to one character, so the declaration can be searched before the
        // encoding is known. [^>]* keeps the match inside the declaration, and only the first 200
        // bytes are looked at.
        static const QRegularExpression declared(R"(^\s*<\?xml[^>]*\sencoding\s*=\s*["']([A-Za-z0-9._:-]+)["'])");
        const QRegularExpressionMatch m = declared.match(QString::fromLatin1(bytes.first(std::min<qsizetype>(bytes.size(), 200))));
        if (m.hasMatch()) {
            name = m.captured(1);
            decoder = QStringDecoder(name.toLatin1().constData());
            if (!decoder.isValid())
                throw Failure{1, 1, "the encoding " + name.toStdString() + " is not one this program reads"};
        }
    }
    // The QString type matters: decode() returns a lazy object, and the conversion to QString does
    // the work. With auto, hasError() below would be asked before anything was decoded.
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        throw Failure{0, 0, "the text is not valid " + name.toStdString()};
    return decoded;
}

// Reads one text into one database and is then spent, because the stream only goes forward. After
// a Failure the database holds whatever was read up to then.
class Reader {
public:
    Reader(std::string_view text, dbc::Database& db) : m_text(Decode(text)), m_xml(m_text), m_db(db)
    {
        // Offsets at which lines begin, ascending and starting with 0, as the binary search in
        // PlaceOf needs. A CR directly before an LF adds nothing, so CR LF ends one line: "a", CR,
        // LF, "b" gives the starts 0 and 3.
        m_lineStarts.push_back(0);
        for (qsizetype k = 0; k < m_text.size(); ++k)
            if (m_text[k] == u'\n' || (m_text[k] == u'\r' && (k + 1 == m_text.size() || m_text[k + 1] != u'\n')))
                m_lineStarts.push_back(k + 1);
    }

    void Run()
    {
        const Element root = FirstElement();
        // QXmlStreamReader's name() is the local name without prefix, which is why any namespace
        // is accepted here.
        if (root.name != QLatin1String("NetworkDefinition"))
            Fail(root.at, "not a KCD file: its root element is <" + root.name.toStdString() +
                              ">, not <NetworkDefinition>");
        // Elements are handled in file order, so a NodeRef finds only the nodes that stand before
        // it.
        Children([&](const Element& e) {
            if (e.name == QLatin1String("Document")) {
                m_db.version = Attr(e, "version").value_or("");
                Skip();
            } else if (e.name == QLatin1String("Node")) {
                ReadNode(e);
            } else if (e.name == QLatin1String("Bus")) {
                Children([&](const Element& m) {
                    if (m.name == QLatin1String("Message"))
                        ReadMessage(m);
                    else
                        SkipCounted();
                });
            } else {
                SkipCounted();
            }
        });
        // Nothing but comments and white space may follow the root.
        while (!m_xml.atEnd())
            Next();
        // Done last, once every message is in the list and the text after the root has proved
        // well-formed too.
        m_db.Index();
    }

private:
    // Being noreturn, it lets Choice end in a call of it without a return value. It is static so
    // that the static attribute helpers can use it.
    [[noreturn]] static void Fail(Place at, std::string message) { throw Failure{at.line, at.column, std::move(message)}; }

    // The line and column of the character at `offset`.
    Place PlaceOf(qsizetype offset) const
    {
        offset = std::clamp<qsizetype>(offset, 0, m_text.size());
        const auto line = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), offset) - 1;
        return Place{static_cast<int>(line - m_lineStarts.begin()) + 1, static_cast<int>(offset - *line) + 1};
    }

    // Needed after each step of the stream: Next does it, and Notes does it itself because
    // readElementText moves on without Next.
    void FailIfBadXml()
    {
        if (m_xml.hasError())
            // The reader stops one character past the fault.
            Fail(PlaceOf(m_xml.characterOffset() - 1), "not well-formed XML: " + m_xml.errorString().toStdString());
    }

    // Because this throws on bad XML, the loops built on it need no error test of their own.
    void Next()
    {
        m_xml.readNext();
        FailIfBadXml();
    }

    // The start tag just read, placed at its '<' (the last before the tag's
    // end: an attribute's value holds none).
    Element Current() const
    {
        // The XML reader runs over m_text itself, so its character offset, just past the tag's
        // '>', can be used as an index there. The name is copied because the reader's own view of
        // it does not outlast the next read.
        const qsizetype end = std::min<qsizetype>(m_xml.characterOffset(), m_text.size());
        return Element{m_xml.name().toString(), m_xml.attributes(), PlaceOf(m_text.lastIndexOf(u'<', end - 1))};
    }

    // Passes over what may stand before the root, such as the XML declaration and comments.
    Element FirstElement()
    {
        while (true) {
            Next();
            if (m_xml.isStartElement())
                return Current();
            if (m_xml.atEnd() || m_xml.isEndDocument())
                Fail(PlaceOf(m_xml.characterOffset()), "not a KCD file: it holds no XML element");
        }
    }

    // Calls `f` for each child element of the element just read; `f` reads
    // the child to its end. Text between children is ignored.
    template <class F>
    void Children(F f)
    {
        // An end tag seen here is the parent's only because `f` has consumed the child's. A
        // callback that stopped short would end this loop at the child's end tag and put the
        // levels above out of step. A text that ends too early is an XML error, so Next throws and
        // the loop cannot run on.
        while (true) {
            Next();
            if (m_xml.isStartElement())
                f(Current());
            else if (m_xml.isEndElement())
                return;
        }
    }

    // Each level consumes its children and then its own end tag. An empty element works too, since
    // the XML reader reports a start and an end for it.
    void Skip()
    {
        Children([&](const Element&) { Skip(); });
    }
    // Counts the outermost skipped element only, as what it holds goes through Skip: an unknown
    // element with three children adds 1.
    void SkipCounted()
    {
        ++m_db.skippedSections;
        Skip();
    }

    // The element as error messages quote it, for example <Signal name="Speed">.
    static std::string What(const Element& e)
    {
        std::string what = "<" + e.name.toStdString();
        if (const auto name = e.attributes.value(QLatin1String("name")); !name.isEmpty())
            what += " name=\"" + name.toString().toStdString() + "\"";
        return what + ">";
    }

    // Keeps an absent attribute (nullopt) apart from an empty one. value() alone gives an empty
    // text for both, and then length="" on a message would pass for the default "auto" instead of
    // being refused.
    static std::optional<std::string> Attr(const Element& e, const char* name)
    {
        if (!e.attributes.hasAttribute(QLatin1String(name)))
            return std::nullopt;
        return e.attributes.value(QLatin1String(name)).toString().toStdString();
    }

    static std::string Required(const Element& e, const char* name)
    {
        auto value = Attr(e, name);
        if (!value)
            Fail(e.at, What(e) + " has no attribute " + name);
        return *value;
    }

    // Used for nodes, messages, signals and labels alike. The limit counts UTF-8 bytes, not
    // characters, and the message quotes only the first 40 bytes of the element so that an
    // overlong name does not fill it.
    static std::string Name(const Element& e)
    {
        std::string name = Required(e, "name");
        if (name.empty())
            Fail(e.at, What(e) + ": the name is empty");
        if (name.size() > dbc::kMaxNameLength)
            Fail(e.at, What(e).substr(0, 40) + "...: the name is longer than the longest read (" +
                           std::to_string(dbc::kMaxNameLength) + ")");
        return name;
    }

    // An integer attribute: decimal, or hex after 0x when `hex` allows it;
    // without a fallback, one the element must have.
    static int64_t Integer(const Element& e, const char* name, std::optional<int64_t> fallback, int64_t min,
                           int64_t max, bool hex = false)
    {
        // Without a fallback Required throws on a missing attribute, so `text` is empty below only
        // when there is a fallback to return. The fallback is not checked against min and max.
        const auto text = fallback ? Attr(e, name) : std::optional<std::string>(Required(e, name));
        if (!text)
            return *fallback;
        const QString s = QString::fromStdString(*text).trimmed();
        bool ok = false;
        qlonglong v = 0;
        // Without the prefix the digits are decimal even where hex is allowed: id="100" is 0x64,
        // id="0x100" is 256.
        if (hex && (s.startsWith(QLatin1String("0x")) || s.startsWith(QLatin1String("0X"))))
            v = s.mid(2).toLongLong(&ok, 16);
        else
            v = s.toLongLong(&ok, 10);
        // `ok` is also false for a number too large for 64 bits, so overflow is refused here too.
        // Identifiers show their bounds in hex: a standard id of 0x800 is "not an identifier from
        // 0x0 to 0x7FF".
        if (!ok || v < min || v > max) {
            const auto bound = [hex](int64_t b) {
                return hex ? "0x" + QString::number(b, 16).toUpper().toStdString() : std::to_string(b);
            };
            Fail(e.at, What(e) + ": " + name + "=\"" + *text + "\" is not " + (hex ? "an identifier" : "an integer") +
                           " from " + bound(min) + " to " + bound(max));
        }
        return v;
    }

    static double Real(const Element& e, const char* name, double fallback)
    {
        const auto text = Attr(e, name);
        if (!text)
            return fallback;
        bool ok = false;
        const double v = QString::fromStdString(*text).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v))
            Fail(e.at, What(e) + ": " + name + "=\"" + *text + "\" is not a number");
        return v;
    }

    // The match is exact, case included. A fallback goes through the same comparison, so it must
    // be one of the choices. The list for the message, such as "little or big", is complete only
    // once none has matched.
    static std::string Choice(const Element& e, const char* name, const char* fallback,
                              std::initializer_list<const char*> choices)
    {
        const std::string value = Attr(e, name).value_or(fallback);
        std::string list;
        for (const char* c : choices) {
            if (value == c)
                return value;
            list += (list.empty() ? "" : " or ") + std::string(c);
        }
        Fail(e.at, What(e) + ": " + name + "=\"" + value + "\" is not " + list);
    }

    void ReadNode(const Element& e)
    {
        const std::string id = Required(e, "id");
        const std::string name = Name(e);
        // try_emplace leaves the first entry in place and reports the clash. Only ids must be
        // unique; two nodes may share a name.
        if (!m_nodes.try_emplace(id, name).second)
            Fail(e.at, What(e) + ": node id " + id + " is defined twice");
        m_db.nodes.push_back(name);
        Skip();
    }

    // The nodes a Producer or Consumer names.
    std::vector<std::string> NodeRefs()
    {
        std::vector<std::string> names;
        Children([&](const Element& r) {
            if (r.name == QLatin1String("NodeRef")) {
                // An id that names no node read so far is counted and left out, not treated as an
                // error; a NodeRef without an id does fail.
                const auto it = m_nodes.find(Required(r, "id"));
                if (it == m_nodes.end())
                    ++m_db.unresolved;
                else
                    names.push_back(it->second);
                Skip();
            } else {
                SkipCounted();
            }
        });
        return names;
    }

    std::string Notes()
    {
        // Reads through the end tag, so callers must not call Skip after it. Text inside nested
        // markup is taken in as well, where the default behaviour would be an error.
        const QString text = m_xml.readElementText(QXmlStreamReader::IncludeChildElements);
        FailIfBadXml();
        return text.trimmed().toStdString();
    }

    void ReadMessage(const Element& e)
    {
        dbc::Message m;
        m.line = e.at.line;
        const std::string format = Choice(e, "format", "standard", {"standard", "extended"});
        const bool extended = format == "extended";
        // The format must be known first, as it sets the range: 29 bits for extended, 11 for
        // standard.
        const auto id = static_cast<uint32_t>(Integer(e, "id", std::nullopt, 0, extended ? 0x1FFFFFFF : 0x7FF, true));
        // With the flag in the key, standard 0x100 and extended 0x100 count as two different
        // messages.
        m.fileId = id | (extended ? dbc::kExtendedFlag : 0);
        m.name = Name(e);
        const std::string length = Attr(e, "length").value_or("auto");
        const bool autoLength = length == "auto";
        if (!autoLength)
            m.length = static_cast<int>(Integer(e, "length", 0, 0, 64));
        m.cycleTimeMs = static_cast<int>(Integer(e, "interval", 0, 0, std::numeric_limits<int>::max()));
        // The map spans all buses, so an identifier used on two of them is refused as well.
        const auto [first, added] = m_messages.try_emplace(m.fileId, m.line);
        if (!added)
            Fail(e.at, What(e) + ": message " + Attr(e, "id").value_or("") + (extended ? " (extended)" : "") +
                           " is defined twice (first on line " + std::to_string(first->second) + ")");

        // One set for the whole message, handed down through the MuxGroups: two groups cannot each
        // have a signal of the same name.
        std::set<std::string> names;
        Children([&](const Element& c) {
            if (c.name == QLatin1String("Notes")) {
                m.comment = Notes();
            } else if (c.name == QLatin1String("Producer")) {
                for (std::string& n : NodeRefs()) {
                    // The first node that resolves becomes the sender, even if it comes from a
                    // second Producer element or follows an unresolved reference.
                    if (m.sender.empty())
                        m.sender = std::move(n);
                    else
                        m.transmitters.push_back(std::move(n));
                }
            } else if (c.name == QLatin1String("Signal") || c.name == QLatin1String("Multiplex")) {
                ReadSignal(c, m, names, -1, 0);
            } else {
                SkipCounted();
            }
        });
        // Possible only after the children are read. Little-endian: start 8, length 16 gives (8 +
        // 16 + 7) / 8 = 3 bytes. Big-endian signals end at their least significant bit: DBC start
        // 7, length 16 has it at bit 8, so 8 / 8 + 1 = 2 bytes.
        if (autoLength) {
            for (const dbc::Signal& sig : m.signalList)
                m.length = std::max(m.length, sig.order == dbc::ByteOrder::Intel ? (sig.startBit + sig.length + 7) / 8
                                                                                 : LsbBit(sig) / 8 + 1);
        }
        m_db.messages.push_back(std::move(m));
    }

    // The least significant bit of a big-endian signal in the model.
    static int LsbBit(const dbc::Signal& s)
    {
        // Undoes the conversion in ReadSignal. For start 3, length 8: fromMsb = 4 + 7 = 11, which
        // is byte 0 + 1 and bit 7 - 3 = 4, so bit 12, the offset the KCD file gave.
        const int fromMsb = 7 - s.startBit % 8 + s.length - 1; // bits after the MSB, counted from bit 7 of its byte
        return (s.startBit / 8 + fromMsb / 8) * 8 + 7 - fromMsb % 8;
    }

    // A Signal or a Multiplex, added to `m` with what its MuxGroups hold after
    // it (a Multiplex in a MuxGroup too: multiplexing within multiplexing).
    // `muxSwitch` is the index of the multiplexor that selects it with the
    // value `count`; -1 for a signal in every frame.
    void ReadSignal(const Element& e, dbc::Message& m, std::set<std::string>& names, int muxSwitch, uint64_t count)
    {
        dbc::Signal s;
        s.line = e.at.line;
        s.name = Name(e);
        if (!names.insert(s.name).second)
            Fail(e.at, What(e) + ": message " + m.name + " already has a signal " + s.name);
        // 511 is the last bit of a 64-byte frame.
        const int offset = static_cast<int>(Integer(e, "offset", std::nullopt, 0, 511));
        s.length = static_cast<int>(Integer(e, "length", 1, 1, 64));
        const bool big = Choice(e, "endianess", "little", {"little", "big"}) == "big";
        s.order = big ? dbc::ByteOrder::Motorola : dbc::ByteOrder::Intel;
        const std::string bits = " (offset " + std::to_string(offset) + ", length " + std::to_string(s.length) + ")";
        if (big) {
            // Up from the least significant bit; past bit 7, on at bit 0 of the byte before.
            const int fromLsb = offset % 8 + s.length - 1;
            // Offset 12, length 8: fromLsb = 4 + 7 = 11, so the top bit is in byte 1 - 1 = 0 at
            // bit 3, start bit 3. Offset 0, length 16: byte 0 - 1 = -1, refused. No test of the
            // upper end is needed, since the offset itself is the signal's last bit in the frame
            // and is at most 511.
            const int msbByte = offset / 8 - fromLsb / 8;
            if (msbByte < 0)
                Fail(e.at, What(e) + ": the big-endian signal's bits go before the first byte" + bits);
            s.startBit = msbByte * 8 + fromLsb % 8;
        } else {
            s.startBit = offset;
            if (offset + s.length > 512)
                Fail(e.at, What(e) + ": the signal's bits go past 64 bytes" + bits);
        }
        s.multiplexor = e.name == QLatin1String("Multiplex");
        // Apart from the multiplexor flag above, so a Multiplex inside a MuxGroup is both:
        // selected by one signal and selecting others.
        if (muxSwitch >= 0) {
            s.multiplexed = true;
            s.muxValue = count;
            s.muxSwitch = muxSwitch;
            s.muxRanges = {dbc::MuxRange{count, count}};
        }
        // In the list before its groups' signals, which name it by its index.
        const auto index = m.signalList.size();
        m.signalList.push_back(std::move(s));
        // Looked up anew at each use, because the nested ReadSignal calls below append to the same
        // list, and a list that grows may move its elements. Do not keep the reference across such
        // a call.
        const auto self = [&]() -> dbc::Signal& { return m.signalList[index]; };

        Children([&](const Element& c) {
            if (c.name == QLatin1String("Notes")) {
                self().comment = Notes();
            } else if (c.name == QLatin1String("Consumer")) {
                for (std::string& n : NodeRefs())
                    self().receivers.push_back(std::move(n));
            } else if (c.name == QLatin1String("Value")) {
                ReadValue(c, self());
            } else if (c.name == QLatin1String("LabelSet")) {
                ReadLabels(self());
            } else if (c.name == QLatin1String("MuxGroup") && self().multiplexor) {
                const int length = self().length;
                // The count must be a value the multiplexor's bits can hold: length 8 allows 0 to
                // 255. From 63 bits on the shift would overflow int64_t, so its maximum serves as
                // the bound.
                const auto value = static_cast<uint64_t>(
                    Integer(c, "count", std::nullopt, 0,
                            length >= 63 ? std::numeric_limits<int64_t>::max() : (int64_t{1} << length) - 1));
                Children([&](const Element& g) {
                    if (g.name == QLatin1String("Signal") || g.name == QLatin1String("Multiplex"))
                        ReadSignal(g, m, names, static_cast<int>(index), value);
                    else
                        SkipCounted();
                });
            } else {
                SkipCounted();
            }
        });
    }

    void ReadValue(const Element& e, dbc::Signal& s)
    {
        const std::string type = Choice(e, "type", "unsigned", {"unsigned", "signed", "single", "double"});
        // Set before the width is looked at, so a "single" or "double" on a signal of the wrong
        // width is left as an unsigned integer.
        s.isSigned = type == "signed";
        if (type == "single" || type == "double") {
            const int bits = type == "single" ? 32 : 64;
            // As for a DBC file's SIG_VALTYPE_: a warning, and the signal stays an integer.
            if (s.length != bits)
                m_db.warnings.push_back({e.at.line, "signal " + s.name + " has " + std::to_string(s.length) +
                                                        " bits, an IEEE " + type + " needs " + std::to_string(bits) +
                                                        ": read as an integer"});
            else
                s.type = type == "single" ? dbc::ValueType::Float : dbc::ValueType::Double;
        }
        // Absent attributes give slope 1 and intercept 0, and a minimum and maximum that are both
        // 0.
        s.factor = Real(e, "slope", 1);
        s.offset = Real(e, "intercept", 0);
        s.unit = Attr(e, "unit").value_or("");
        s.minimum = Real(e, "min", 0);
        s.maximum = Real(e, "max", 0);
        Skip();
    }

    void ReadLabels(dbc::Signal& s)
    {
        // Labels may name any signed 64-bit value, negative ones included.
        constexpr int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
        Children([&](const Element& l) {
            if (l.name == QLatin1String("Label")) {
                // A value named twice keeps the later name, whether it comes from a Label or a
                // LabelGroup.
                s.values[Integer(l, "value", std::nullopt, lo, hi)] = Name(l);
            } else if (l.name == QLatin1String("LabelGroup")) {
                const int64_t from = Integer(l, "from", std::nullopt, lo, hi);
                const int64_t to = Integer(l, "to", std::nullopt, lo, hi);
                // Subtracted as unsigned, since the signed difference could overflow when the ends
                // are far apart. A difference of 4095 is 4096 values and passes; 4096 does not.
                // The order is tested first because a reversed range would wrap around.
                if (to < from || static_cast<uint64_t>(to) - static_cast<uint64_t>(from) >= kMaxLabelGroup)
                    Fail(l.at, What(l) + ": from " + std::to_string(from) + " to " + std::to_string(to) +
                                   " is not a range of 1 to " + std::to_string(kMaxLabelGroup) + " values");
                const std::string name = Name(l);
                // Leaves at `to` before the increment: with `to` at the largest int64_t, a v <= to
                // test would always hold and ++v would overflow.
                for (int64_t v = from;; ++v) {
                    s.values[v] = name;
                    if (v == to)
                        break;
                }
            } else {
                SkipCounted();
                // SkipCounted has already consumed the end tag, so falling through to Skip would
                // read on into the siblings and swallow the LabelSet's own end.
                return;
            }
            Skip();
        });
    }

    // Must stay declared before m_xml and m_lineStarts: members are initialised in this order, and
    // m_xml is constructed from the decoded text.
    QString m_text;
    std::vector<qsizetype> m_lineStarts;
    QXmlStreamReader m_xml;
    dbc::Database& m_db;
    // Filled by ReadNode and looked up by NodeRefs as the file is read.
    std::map<std::string, std::string> m_nodes;   // id to name
    std::map<uint32_t, int> m_messages;           // file id to line
};

bool EndsWithKcd(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string end = path.substr(path.size() - 4);
    // Takes unsigned char because tolower is undefined for negative values, which a plain char can
    // have for non-ASCII bytes in a path.
    std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return std::tolower(c); });
    return end == ".kcd";
}

} // namespace

bool Read(std::string_view text, const std::string& file, dbc::Database& out, dbc::ReadError& error)
{
    out = dbc::Database{};
    out.path = file;
    try {
        // The constructor belongs inside the try as well, since decoding in it can already throw a
        // Failure.
        Reader(text, out).Run();
    } catch (const Failure& f) {
        error = dbc::ReadError{file, f.line, f.column, f.message};
        return false;
    }
    return true;
}

namespace {

// The file's text, and the reader `kcd` says (nullopt: as IsKcd tells).
bool Load(const std::string& path, std::optional<bool> kcd, dbc::Database& out, dbc::ReadError& error)
{
    std::string text, reason;
    if (!platform::ReadWholeFile(path, dbc::kMaxFileBytes, text, reason)) {
        // Place 0, 0, because the fault concerns the file as a whole.
        error = dbc::ReadError{path, 0, 0, reason};
        return false;
    }
    // An explicit choice wins over the result of IsKcd, though value_or evaluates its argument in
    // either case.
    return kcd.value_or(IsKcd(path, text)) ? kcd::Read(text, path, out, error) : dbc::Read(text, path, out, error);
}

} // namespace

// Reads the file as KCD whatever its name or content; a DBC file given here fails as bad XML
// instead of being passed to the other reader.
bool ReadFile(const std::string& path, dbc::Database& out, dbc::ReadError& error)
{
    return Load(path, true, out, error);
}

bool IsKcd(const std::string& path, std::string_view text)
{
    if (EndsWithKcd(path))
        return true;
    // substr shortens its count for a text of fewer than 3 bytes, so short and empty texts need no
    // test before this.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    const auto first = text.find_first_not_of(" \t\r\n");
    // An empty or all-blank text gives npos and counts as not KCD, so Load passes it to the DBC
    // reader.
    return first != std::string_view::npos && text[first] == '<';
}

bool ReadDatabaseFile(const std::string& path, dbc::Database& out, dbc::ReadError& error)
{
    return Load(path, std::nullopt, out, error);
}

} // namespace kcd
