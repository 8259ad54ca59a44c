/*
 * Turns the text of a DBC file into a Database. Read runs a Parser over tokens from a Lexer; Run
 * picks a method by each section's keyword, and signals go to the message of the last BO_.
 * Comments, value names, value types and transmitters are applied as they are met, so their
 * message must come earlier in the text, while the attributes used and SG_MUL_VAL_ are kept for
 * Finish. What cannot be read is thrown as a Failure, which Read turns into a ReadError and an
 * empty database; what can be passed over is counted or becomes a warning.
 */
#include "dbc/reader.h"

#include "platform/inputfile.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <set>
#include <unordered_map>
#include <utility>

namespace dbc {

std::string ReadError::Text() const
{
    if (line <= 0)
        return file + ": " + message;
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

std::string LoadReport(const Database& db, std::size_t maxWarnings)
{
    const auto count = [](std::size_t n, const char* what) {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    std::string text = db.path + ": " + count(db.messages.size(), "message") + ", " +
                       count(db.SignalCount(), "signal");
    if (db.warnings.empty())
        return text;
    text += "; " + count(db.warnings.size(), "warning") + ":";
    for (std::size_t k = 0; k < db.warnings.size() && k < maxWarnings; ++k) {
        const Database::Warning& w = db.warnings[k];
        text += "\n  " + (w.line > 0 ? "line " + std::to_string(w.line) + ": " : std::string()) + w.text;
    }
    // Tells how many were left out: 25 warnings with a limit of 20 end in "and 5 more".
    if (db.warnings.size() > maxWarnings)
        text += "\n  and " + std::to_string(db.warnings.size() - maxWarnings) + " more";
    return text;
}

std::size_t Database::SignalCount() const
{
    std::size_t n = 0;
    for (const Message& m : messages)
        n += m.signalList.size();
    return n;
}

// A linear search that gives the first signal of that name. The pointer goes into signalList and
// is void once that list grows. While reading, Parser::FindSignal uses an index instead.
const Signal* Message::FindSignal(const std::string& wanted) const
{
    for (const Signal& s : signalList)
        if (s.name == wanted)
            return &s;
    return nullptr;
}

// canId comes without the flag, and `extended` adds bit 31 to form the key. Standard 0x123 and
// extended 0x123 are thus different messages, under 0x123 and 0x80000123. The pointer goes into
// `messages` and holds until that vector changes.
const Message* Database::Find(uint32_t canId, bool extended) const
{
    const auto it = m_byFileId.find(canId | (extended ? kExtendedFlag : 0u));
    return it == m_byFileId.end() ? nullptr : &messages[it->second];
}

// Takes the identifier with bit 31 in place, unlike Find. The message may be changed through the
// pointer, but a new fileId needs Index() again before either lookup finds it.
Message* Database::FindByFileId(uint32_t fileId)
{
    const auto it = m_byFileId.find(fileId);
    return it == m_byFileId.end() ? nullptr : &messages[it->second];
}

// Keeps positions rather than pointers, so the index stays right when the whole Database is copied
// or moved. It does not follow changes to `messages` by itself.
void Database::Index()
{
    m_byFileId.clear();
    m_byFileId.reserve(messages.size());
    // emplace leaves a key alone that is already there, so of two messages with one fileId the
    // first would be found.
    for (std::size_t k = 0; k < messages.size(); ++k)
        m_byFileId.emplace(messages[k].fileId, k);
}

// Walks one sequence at a time: the lead byte tells how many continuation bytes follow and gives
// the top bits. Empty and plain ASCII text pass. The parser asks this about the whole text, so a
// single bad byte makes it read the file as CP1252.
bool IsUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more = 0;
        uint32_t cp = 0;
        // C0 and C1 could start nothing but overlong forms of ASCII, so they are left out here.
        // Longer overlong forms show in the code point and are tested further down.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text: a two-byte lead as the last byte has i + 1 ==
        // size. Without this test the loop below would read past the end.
        if (i + static_cast<std::size_t>(more) >= s.size())
            return false;
        for (int k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((d & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 =
            // 0xE9.
            cp = cp << 6 | (d & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

// Converts byte by byte and has no failing input: 0x80 is U+20AC and becomes E2 82 AC, 0xE9
// becomes C3 A9.
std::string Cp1252ToUtf8(std::string_view s)
{
    // 0x80 to 0x9F; 0 where CP1252 defines nothing (kept as the C1 control).
    static const uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        uint32_t cp = c;
        // From A0 up a CP1252 byte has the same number as its Unicode character, so just the 32
        // values below that need the table.
        if (c >= 0x80 && c < 0xA0 && kHigh[c - 0x80] != 0)
            cp = kHigh[c - 0x80];
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // The highest code point in the table is 0x2122, so three bytes are enough and there
            // is no four-byte case.
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

namespace {

enum class Tok { End, Ident, Number, String, Punct };

// `text` is a view into the text being read, so a token must not outlive it. A default token is
// the End one, whose text is empty: test the kind before looking at text[0].
struct Token {
    Tok kind = Tok::End;
    std::string_view text; // a string's without its quotes, escapes still in
    int line = 0;
    int column = 0;
    int endLine = 0;      // where it ends: a string may span lines
    bool escaped = false; // a string holding backslashes
};

// ASCII alone: an accented letter ends a name, and its bytes come as Punct tokens.
bool IdentStart(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IdentChar(unsigned char c)
{
    return IdentStart(c) || (c >= '0' && c <= '9');
}

bool Digit(char c)
{
    return c >= '0' && c <= '9';
}

// An error thrown inside the reader only, caught by Read.
struct Failure {
    int line;
    int column;
    std::string message;
};

// Stays one token ahead: m_next is already read when Next hands out the one before it. A bad token
// therefore throws its Failure while its predecessor is being taken, and the very first may throw
// from the constructor. Past the end it goes on giving End, so a loop may ask again.
class Lexer {
public:
    explicit Lexer(std::string_view text) : m_text(text)
    {
        // The line start moves along with the position so that the first word still has column 1.
        // AtLineStart relies on that.
        if (m_text.starts_with("\xEF\xBB\xBF")) // a byte order mark, as some editors write
            m_pos = m_lineStart = 3;
        m_next = Lex();
    }

    // The reference is to m_next, which Next() overwrites: copy what is needed before taking the
    // token.
    const Token& Peek() const { return m_next; }
    Token Next()
    {
        Token t = m_next;
        m_next = Lex();
        return t;
    }

private:
    Token Lex()
    {
        const std::size_t n = m_text.size();
        while (m_pos < n) {
            const char c = m_text[m_pos];
            // Tested before the blanks. A CR alone ends a line here, while the CR of a CR LF falls
            // through to the blanks and its LF counts the line, so the pair counts once.
            if (LineEndAt(m_pos)) {
                ++m_line;
                m_lineStart = ++m_pos;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++m_pos;
            } else if (c == '/' && m_pos + 1 < n && m_text[m_pos + 1] == '/') {
                // A comment to the end of the line, as hand-edited files have them.
                while (m_pos < n && !LineEndAt(m_pos))
                    ++m_pos;
            } else {
                break;
            }
        }
        Token t;
        t.line = m_line;
        // Counted in bytes from 1, a tab as one. A word after a leading tab has column 2 and so is
        // not at its line's start.
        t.column = static_cast<int>(m_pos - m_lineStart) + 1;
        if (m_pos >= n)
            return t;
        const std::size_t begin = m_pos;
        const char c = m_text[m_pos];
        const auto uc = static_cast<unsigned char>(c);
        if (IdentStart(uc)) {
            while (m_pos < n && IdentChar(static_cast<unsigned char>(m_text[m_pos])))
                ++m_pos;
            // A name is an identifier: one of megabytes is a damaged or hostile file.
            if (m_pos - begin > kMaxNameLength)
                throw Failure{t.line, t.column,
                              "a name of " + std::to_string(m_pos - begin) + " characters (names are at most " +
                                  std::to_string(kMaxNameLength) + ")"};
            t.kind = Tok::Ident;
        } else if (Digit(c) || ((c == '-' || c == '+' || c == '.') && begin + 1 < n &&
                                (Digit(m_text[begin + 1]) || (m_text[begin + 1] == '.' && c != '.')))) {
            // A sign belongs to the number when a digit or a point follows directly: "-40" is one
            // token, while the '-' of "@1- (" stands by itself, as ReadSignal needs it.
            if (c == '-' || c == '+')
                ++m_pos;
            while (m_pos < n && Digit(m_text[m_pos]))
                ++m_pos;
            if (m_pos < n && m_text[m_pos] == '.') {
                ++m_pos;
                while (m_pos < n && Digit(m_text[m_pos]))
                    ++m_pos;
            }
            if (m_pos < n && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
                // Looks ahead with p and moves m_pos once an exponent digit is found: "1e3" is one
                // number, while "1else" gives the number 1 and the name "else".
                std::size_t p = m_pos + 1;
                if (p < n && (m_text[p] == '+' || m_text[p] == '-'))
                    ++p;
                if (p < n && Digit(m_text[p])) {
                    while (p < n && Digit(m_text[p]))
                        ++p;
                    m_pos = p;
                }
            }
            t.kind = Tok::Number;
        } else if (c == '"') {
            ++m_pos;
            const std::size_t start = m_pos;
            while (true) {
                if (m_pos >= n)
                    throw Failure{t.line, t.column,
                                  "this string does not end (no closing '\"' before the end of the file)"};
                const char d = m_text[m_pos];
                // Steps over the backslash and the byte after it together, so that an escaped
                // quote does not close the string. Both stay in the token's text until Text
                // removes the backslash.
                if (d == '\\' && m_pos + 1 < n) {
                    t.escaped = true;
                    m_pos += 2;
                    continue;
                }
                if (d == '"')
                    break;
                // Lines are counted inside strings too, or the tokens after a comment of several
                // lines would have the wrong line and column.
                if (LineEndAt(m_pos)) {
                    ++m_line;
                    m_lineStart = m_pos + 1;
                }
                ++m_pos;
            }
            t.kind = Tok::String;
            t.text = m_text.substr(start, m_pos - start);
            t.endLine = m_line;
            ++m_pos;
            return t;
        } else {
            ++m_pos;
            t.kind = Tok::Punct;
        }
        t.text = m_text.substr(begin, m_pos - begin);
        t.endLine = m_line;
        return t;
    }

    // A line ends in LF, CR LF (its LF) or a CR alone, as files saved on old
    // Macs have it.
    bool LineEndAt(std::size_t at) const
    {
        return m_text[at] == '\n' || (m_text[at] == '\r' && (at + 1 == m_text.size() || m_text[at + 1] != '\n'));
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::size_t m_lineStart = 0;
    int m_line = 1;
    Token m_next;
};

// Words a token for the "found ..." part of an error. What a string holds is left out, as it may
// be long and span lines.
std::string Describe(const Token& t)
{
    switch (t.kind) {
    case Tok::End: return "the end of the file";
    case Tok::Ident: return "'" + std::string(t.text) + "'";
    case Tok::Number: return "the number " + std::string(t.text);
    case Tok::String: return "a string";
    case Tok::Punct: {
        const auto c = static_cast<unsigned char>(t.text[0]);
        // A Punct is a single byte and may be part of a UTF-8 sequence, which is not valid text
        // when shown alone, so it is given in hex. "the byte 0xC3" takes 13 characters and a
        // terminator, within the 16.
        if (c < 0x20 || c >= 0x7F) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "the byte 0x%02X", c);
            return hex;
        }
        return "'" + std::string(t.text) + "'";
    }
    }
    return {};
}

// These words are where open-ended parts stop: the nodes of BU_, receivers carried on to another
// line, a section being skipped. Sections that are not read are listed as well, so that Run passes
// over them without a warning.
bool IsKeyword(std::string_view w)
{
    static const std::set<std::string_view> kKeywords = {"VERSION",      "NS_",
                                                         "BS_",          "BU_",
                                                         "BO_",          "SG_",
                                                         "CM_",          "BA_DEF_",
                                                         "BA_DEF_DEF_",  "BA_",
                                                         "VAL_",         "VAL_TABLE_",
                                                         "SIG_VALTYPE_", "BO_TX_BU_",
                                                         "EV_",          "ENVVAR_DATA_",
                                                         "SGTYPE_",      "SIG_GROUP_",
                                                         "SG_MUL_VAL_",  "BA_DEF_REL_",
                                                         "BA_REL_",      "BA_DEF_DEF_REL_",
                                                         "BU_SG_REL_",   "BU_EV_REL_",
                                                         "BU_BO_REL_",   "SIG_TYPE_REF_",
                                                         "CAT_DEF_",     "CAT_",
                                                         "FILTER",       "EV_DATA_",
                                                         "SGTYPE_VAL_",  "BA_DEF_SGTYPE_",
                                                         "BA_SGTYPE_",   "SIGTYPE_VALTYPE_",
                                                         "NS_DESC_"};
    return kKeywords.contains(w);
}

enum class AttrType { Int, Hex, Float, String, Enum };

struct AttrDef {
    AttrType type = AttrType::String;
    // In the file's order, since an entry's position is the number that EnumName looks up.
    std::vector<std::string> enumValues;
};

// A BA_ value, or a BA_DEF_DEF_ default: a number or a string.
struct AttrValue {
    bool isString = false;
    double number = 0;
    std::string text;
};

// A BA_ that applies to a message or a signal, applied once the whole file is read.
struct Assignment {
    std::string name;
    // As written in the file, so it has to be looked up before TakeExtendedIds changes
    // identifiers.
    uint32_t messageId;
    std::string signal; // empty: the message's own
    AttrValue value;
};

class Parser {
public:
    // m_lex is built first and reads a token at once, so a Failure may come out of this
    // constructor. The encoding is settled once for the whole text, so that names and strings are
    // converted alike and compare equal.
    Parser(std::string_view text, Database& db) : m_lex(text), m_db(db), m_utf8(IsUtf8(text)) {}

    // Each round takes a keyword and lets its method read the rest of the section, after which the
    // next token has to be a name again. `current` is an index and not a pointer, because adding a
    // message may move the others.
    void Run()
    {
        std::unordered_map<uint32_t, int> lineOf; // message ids as defined, for the duplicate's message
        int current = -1;                         // the message SG_ lines belong to
        while (m_lex.Peek().kind != Tok::End) {
            const Token t = m_lex.Next();
            if (t.kind != Tok::Ident)
                Fail(t, "expected a keyword (BO_, SG_, CM_, BA_, VAL_...), found " + Describe(t));
            const std::string_view w = t.text;
            if (w == "SG_") {
                if (current < 0)
                    Fail(t, "a signal (SG_) outside a message: it must follow its BO_ line");
                ReadSignal(m_db.messages[static_cast<std::size_t>(current)]);
                continue;
            }
            if (current >= 0 && !IsKeyword(w) && !AtLineStart(t)) {
                // A stray word (after the sender, a receiver on a line of its
                // own...): skipped with its line, so that neither it nor the
                // signals after it are lost without a word. One at a line's
                // start is a section of its own, as every section is.
                Warn(t.line, "column " + std::to_string(t.column) + ": '" + std::string(w) +
                                 "' is not DBC here: skipped to the end of its line");
                while (m_lex.Peek().kind != Tok::End && m_lex.Peek().line == t.line)
                    m_lex.Next();
                // `current` is left as it is, so the SG_ lines that follow still go to the same
                // message.
                continue;
            }
            // Any other section closes the message: an SG_ after a CM_, say, is refused instead of
            // being added to a message further up.
            current = -1;
            if (w == "VERSION") {
                m_db.version = Text(Expect(Tok::String, "the version string"));
            } else if (w == "NS_" || w == "BS_") {
                ExpectPunct(':', "':' after " + std::string(w));
                // NS_ lists section names on indented lines. Skipping by column keeps a "CM_" in
                // that list from being read as a section.
                SkipIndented();
            } else if (w == "BU_") {
                ExpectPunct(':', "':' after BU_");
                // The list has no ';' and may run over several lines, so it ends at a keyword or
                // at whatever is not a name.
                while (m_lex.Peek().kind == Tok::Ident && !IsKeyword(m_lex.Peek().text))
                    m_db.nodes.push_back(Text(m_lex.Next()));
            } else if (w == "BO_") {
                Message m;
                m.line = t.line;
                // Copied before it is taken, so that the error points at the identifier and not at
                // what follows it.
                const Token idTok = m_lex.Peek();
                m.fileId = UInt32("the message's identifier");
                // Bit 31 is part of the key: 100 and 2147483748, which is 100 with the bit, are
                // two messages.
                const auto [it, fresh] = lineOf.try_emplace(m.fileId, t.line);
                if (!fresh)
                    Fail(idTok, "message " + std::string(idTok.text) + " is defined twice (first on line " +
                                    std::to_string(it->second) + ")");
                m.name = Text(Expect(Tok::Ident, "the message's name"));
                ExpectPunct(':', "':' after the message name");
                const Token lenTok = m_lex.Peek();
                const uint64_t length = UInt("the message's length in bytes");
                // 64 bytes is what a CAN FD frame can carry, and 0 is allowed. The test comes
                // before the cast, while the number still has its full width.
                if (length > 64)
                    Fail(lenTok, "a message's length is 0 to 64 bytes, not " + std::string(lenTok.text));
                m.length = static_cast<int>(length);
                m.sender = Text(Expect(Tok::Ident, "the sending node's name (Vector__XXX for none)"));
                m_db.messages.push_back(std::move(m));
                current = static_cast<int>(m_db.messages.size()) - 1;
            } else if (w == "CM_") {
                ReadComment();
            } else if (w == "BA_DEF_") {
                ReadAttrDef();
            } else if (w == "BA_DEF_DEF_") {
                const std::string name = Text(Expect(Tok::String, "the attribute's name in quotes"));
                // A later default for the same name replaces the earlier one. It is kept as read,
                // because the BA_DEF_ with an enumeration's entries may still follow.
                m_defaults[name] = ReadAttrValue();
                ExpectPunct(';', "';' at the end of BA_DEF_DEF_");
            } else if (w == "BA_") {
                ReadAttr();
            } else if (w == "VAL_") {
                ReadValues();
            } else if (w == "VAL_TABLE_") {
                const std::string name = Text(Expect(Tok::Ident, "the value table's name"));
                ValueTable table = ReadValuePairs("VAL_TABLE_");
                m_db.valueTables[name] = std::move(table);
            } else if (w == "SIG_VALTYPE_") {
                ReadValueType();
            } else if (w == "BO_TX_BU_") {
                ReadTransmitters();
            } else if (w == "SG_MUL_VAL_") {
                ReadMuxValues(t);
            } else {
                // A known section that is not read is just counted, while an unknown word at a
                // line's start gets a warning as well.
                if (!IsKeyword(w))
                    Warn(t.line, "'" + std::string(w) + "' is not a DBC section: skipped");
                ++m_db.skippedSections;
                SkipSection();
            }
        }
        Finish();
    }

private:
    [[noreturn]] static void Fail(const Token& at, const std::string& message)
    {
        throw Failure{at.line, at.column, message};
    }

    void Warn(int line, std::string text) { m_db.warnings.push_back({line, std::move(text)}); }

    static bool AtLineStart(const Token& t) { return t.column == 1; }

    std::string Text(const Token& t) const
    {
        std::string raw;
        if (t.escaped) {
            for (std::size_t k = 0; k < t.text.size(); ++k) {
                if (t.text[k] == '\\' && k + 1 < t.text.size() && (t.text[k + 1] == '"' || t.text[k + 1] == '\\'))
                    ++k;
                raw += t.text[k];
            }
        } else {
            raw = t.text;
        }
        return m_utf8 ? raw : Cp1252ToUtf8(raw);
    }

    // `what` completes the sentence "expected ..., found ...". The token is taken even when it is
    // the wrong one, which does not matter since Fail ends the whole read.
    Token Expect(Tok kind, const std::string& what)
    {
        const Token t = m_lex.Next();
        if (t.kind != kind)
            Fail(t, "expected " + what + ", found " + Describe(t));
        return t;
    }

    void ExpectPunct(char c, const std::string& what)
    {
        const Token t = m_lex.Next();
        if (t.kind != Tok::Punct || t.text[0] != c)
            Fail(t, "expected " + what + ", found " + Describe(t));
    }

    // For parts that may be absent, such as a comma: what does not match is left for the next
    // reader.
    bool TakePunct(char c)
    {
        const Token& t = m_lex.Peek();
        if (t.kind == Tok::Punct && t.text[0] == c) {
            m_lex.Next();
            return true;
        }
        return false;
    }

    // from_chars takes no leading '+', so it is cut off first. A '-' is refused for an unsigned
    // target, "1.5" stops short of the end, and more than 64 bits is out of range: each of them
    // fails.
    uint64_t UInt(const std::string& what)
    {
        const Token t = Expect(Tok::Number, what);
        uint64_t v = 0;
        std::string_view s = t.text;
        if (!s.empty() && s[0] == '+')
            s.remove_prefix(1);
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || end != s.data() + s.size())
            Fail(t, "expected " + what + " (a whole number, 0 or more), found " + Describe(t));
        return v;
    }

    // Read in 64 bits first, so that 4294967296 is refused and does not wrap to 0.
    uint32_t UInt32(const std::string& what)
    {
        const Token at = m_lex.Peek();
        const uint64_t v = UInt(what);
        if (v > 0xFFFFFFFFu)
            Fail(at, what + " " + std::string(at.text) + " does not fit 32 bits");
        return static_cast<uint32_t>(v);
    }

    // from_chars does not depend on the locale, so the decimal sign is the point whatever the
    // user's settings. "1e999" is beyond a double's range and leaves ok false.
    static double ToDouble(const Token& t, bool& ok)
    {
        std::string_view s = t.text;
        if (!s.empty() && s[0] == '+')
            s.remove_prefix(1);
        double v = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        ok = ec == std::errc() && end == s.data() + s.size();
        return v;
    }

    double Number(const std::string& what)
    {
        const Token t = Expect(Tok::Number, what);
        bool ok = false;
        const double v = ToDouble(t, ok);
        if (!ok)
            Fail(t, "expected " + what + ", found " + Describe(t));
        return v;
    }

    // Tries a signed number first. 18446744073709551615 does not fit one, so it is read unsigned
    // and kept as the same 64 bits, which is -1; a lookup of such a raw value has to convert it
    // the same way. The second try is for numbers without a '-', so one that is too low is
    // refused.
    int64_t Integer(const Token& t)
    {
        std::string_view s = t.text;
        if (!s.empty() && s[0] == '+')
            s.remove_prefix(1);
        int64_t v = 0;
        std::from_chars_result r = std::from_chars(s.data(), s.data() + s.size(), v);
        if (r.ec == std::errc::result_out_of_range && !s.empty() && s[0] != '-') {
            uint64_t u = 0; // a raw value of 64 bits, written unsigned
            r = std::from_chars(s.data(), s.data() + s.size(), u);
            v = static_cast<int64_t>(u);
        }
        if (r.ec != std::errc() || r.ptr != s.data() + s.size())
            Fail(t, "expected a whole number, found " + Describe(t));
        return v;
    }

    // Tokens up to the next line that starts with a name at its first column.
    void SkipIndented()
    {
        while (m_lex.Peek().kind != Tok::End && !AtLineStart(m_lex.Peek()))
            m_lex.Next();
    }

    // An unread section: up to its ';', or up to a keyword at a line's start
    // should a section of a kind unknown here end without one.
    void SkipSection()
    {
        while (true) {
            // Looked at before it is taken, so that a keyword at a line's start is left for Run.
            const Token& t = m_lex.Peek();
            if (t.kind == Tok::End)
                return;
            if (t.kind == Tok::Ident && AtLineStart(t) && IsKeyword(t.text))
                return;
            if (m_lex.Next().text == ";")
                return;
        }
    }

    // Reads what follows SG_, as in: Speed : 8|16@1+ (0.1,0) [0|250] "km/h" Dash. That gives start
    // bit 8, length 16, Intel, unsigned, factor 0.1, offset 0 and one receiver. No ';' closes the
    // line, so the receivers decide where it ends.
    void ReadSignal(Message& m)
    {
        Signal s;
        const Token nameTok = Expect(Tok::Ident, "the signal's name");
        s.line = nameTok.line;
        s.name = Text(nameTok);
        if (m_lex.Peek().kind == Tok::Ident) {
            const Token mux = m_lex.Next();
            const std::string_view w = mux.text;
            if (w == "M") {
                s.multiplexor = true;
            } else if (w.size() >= 2 && w[0] == 'm' && Digit(w[1])) {
                // "m3M" loses both letters and leaves "3": muxValue is 3, and the signal is both
                // multiplexed and a multiplexor.
                std::string_view digits = w.substr(1);
                if (digits.back() == 'M') { // selected, and a multiplexor of others itself
                    digits.remove_suffix(1);
                    s.multiplexor = true;
                }
                uint64_t v = 0;
                const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
                // The whole rest has to be digits: "m3x" stops before the x and is refused.
                if (ec != std::errc() || end != digits.data() + digits.size())
                    Fail(mux, "expected M or m followed by a number (m0, m1...), found " + Describe(mux));
                s.multiplexed = true;
                s.muxValue = v;
            } else {
                Fail(mux, "expected ':' or a multiplexer indicator (M, m0, m1...), found " + Describe(mux));
            }
        }
        ExpectPunct(':', "':' after the signal name");
        const Token startTok = m_lex.Peek();
        const uint64_t start = UInt("the start bit");
        ExpectPunct('|', "'|' between the start bit and the length");
        const Token lenTok = m_lex.Peek();
        const uint64_t length = UInt("the signal's length in bits");
        if (length < 1 || length > 64)
            Fail(lenTok, "a signal's length is 1 to 64 bits, not " + std::string(lenTok.text));
        ExpectPunct('@', "'@' before the byte order");
        const Token orderTok = m_lex.Next();
        if (orderTok.kind != Tok::Number || (orderTok.text != "0" && orderTok.text != "1"))
            Fail(orderTok, "expected 0 (Motorola, big-endian) or 1 (Intel, little-endian) after '@', found " +
                               Describe(orderTok));
        s.order = orderTok.text == "1" ? ByteOrder::Intel : ByteOrder::Motorola;
        const Token signTok = m_lex.Next();
        if (signTok.kind != Tok::Punct || (signTok.text[0] != '+' && signTok.text[0] != '-'))
            Fail(signTok, "expected + (unsigned) or - (signed) after the byte order, found " + Describe(signTok));
        s.isSigned = signTok.text[0] == '-';
        // `start` may be any 64-bit number. Capped before the cast, it keeps the sums below within
        // an int, and the check of `start` itself still refuses it.
        s.startBit = static_cast<int>(std::min<uint64_t>(start, 1u << 20));
        s.length = static_cast<int>(length);
        // Every bit must lie in the 64 bytes a CAN FD frame can hold.
        int last = s.startBit;
        if (s.order == ByteOrder::Intel) {
            // Start bit 8 and length 16 end at 8 + 16 - 1 = 23.
            last = s.startBit + s.length - 1;
        } else {
            // Motorola bits go down within a byte and on to bit 7 of the next one, which from bit
            // 0 is 15 further. Start bit 7 and length 16 go from 7 to 0, then from 15 to 8, so
            // `last` is 8, in the highest byte the signal touches.
            for (int k = 1; k < s.length; ++k)
                last = last % 8 == 0 ? last + 15 : last - 1;
        }
        if (start >= 512 || last >= 512)
            Fail(startTok, "the signal's bits go past 64 bytes (start bit " + std::string(startTok.text) + ", length " +
                               std::string(lenTok.text) + ")");
        ExpectPunct('(', "'(' before the factor");
        s.factor = Number("the factor");
        ExpectPunct(',', "',' between the factor and the offset");
        s.offset = Number("the offset");
        ExpectPunct(')', "')' after the offset");
        ExpectPunct('[', "'[' before the minimum");
        s.minimum = Number("the minimum");
        ExpectPunct('|', "'|' between the minimum and the maximum");
        s.maximum = Number("the maximum");
        ExpectPunct(']', "']' after the maximum");
        const Token unit = Expect(Tok::String, "the unit in quotes (\"\" for none)");
        s.unit = Text(unit);
        // The receivers, on the line the unit ends on (a unit may span lines),
        // and on the next ones after a trailing comma.
        int line = unit.endLine;
        bool afterComma = false;
        while (true) {
            const Token& r = m_lex.Peek();
            if (r.kind == Tok::Ident && (r.line == line || (afterComma && !IsKeyword(r.text)))) {
                // `r` is the lexer's next token and changes with Next(), so its line is taken
                // first. After a comma the list may move to another line, and the names there
                // count as on the same line again.
                line = r.line;
                afterComma = false;
                s.receivers.push_back(Text(m_lex.Next()));
            } else if (r.kind == Tok::Punct && r.text[0] == ',' && r.line == line && !s.receivers.empty()) {
                m_lex.Next();
                afterComma = true;
            } else {
                break;
            }
        }
        // The position stored is the one push_back gives the signal below. The key is the
        // identifier as written, which the other sections use as well.
        SignalIndex& index = m_signals[m.fileId];
        if (!index.byName.try_emplace(s.name, m.signalList.size()).second)
            Fail(nameTok, "message " + m.name + " already has a signal " + s.name);
        m.signalList.push_back(std::move(s));
    }

    // The object of a CM_ or BA_: BU_ name, BO_ id, SG_ id name, EV_ name, or
    // nothing (the database itself). Returns the message (or null: not one, or
    // not defined) and the signal's name.
    struct Object {
        bool message = false;
        uint32_t id = 0;
        std::string signal;
    };
    // When a string comes at once, nothing is taken and the caller reads it. A BU_ or EV_ name is
    // read over and `message` stays false, so what follows is checked by the caller but not
    // applied.
    Object ReadObject()
    {
        Object o;
        const Token& t = m_lex.Peek();
        if (t.kind != Tok::Ident)
            return o;
        const Token kind = m_lex.Next();
        if (kind.text == "BU_" || kind.text == "EV_") {
            Expect(Tok::Ident, "a name after " + std::string(kind.text));
        } else if (kind.text == "BO_" || kind.text == "SG_") {
            o.message = true;
            o.id = UInt32("the message's identifier");
            if (kind.text == "SG_")
                o.signal = Text(Expect(Tok::Ident, "the signal's name"));
        } else {
            Fail(kind, "expected BU_, BO_, SG_, EV_ or a string, found " + Describe(kind));
        }
        return o;
    }

    // Looks in m_signals under the message's fileId, so it works until TakeExtendedIds changes
    // that. Null in gives null out, which lets callers pass FindMessage's result straight in.
    Signal* FindSignal(Message* m, const std::string& name)
    {
        if (!m)
            return nullptr;
        const auto index = m_signals.find(m->fileId);
        if (index == m_signals.end())
            return nullptr;
        const auto at = index->second.byName.find(name);
        return at == index->second.byName.end() ? nullptr : &m->signalList[at->second];
    }

    // Reads the section to its ';' before it looks anything up, so a reference that is not found
    // leaves the parser at the next section. Comments on nodes, EV_ names and the database itself
    // are dropped. A second comment on the same object replaces the first.
    void ReadComment()
    {
        const Object o = ReadObject();
        std::string text = Text(Expect(Tok::String, "the comment in quotes"));
        ExpectPunct(';', "';' at the end of the comment");
        if (!o.message)
            return;
        Message* m = FindMessage(o.id);
        if (o.signal.empty()) {
            if (m)
                m->comment = std::move(text);
            else
                ++m_db.unresolved;
            return;
        }
        if (Signal* s = FindSignal(m, o.signal))
            s->comment = std::move(text);
        else
            ++m_db.unresolved;
    }

    // Rebuilds the index when the number of messages has changed. The count is enough, since
    // messages are added but not removed while reading and keep their identifiers until Finish.
    // With the BO_ sections ahead of the others it is built once for these lookups.
    Message* FindMessage(uint32_t id)
    {
        if (m_indexed != m_db.messages.size()) {
            m_db.Index();
            m_indexed = m_db.messages.size();
        }
        return m_db.FindByFileId(id);
    }

    // The kind of object is checked but not kept: definitions are filed by name alone, a later one
    // replacing an earlier one.
    void ReadAttrDef()
    {
        if (m_lex.Peek().kind == Tok::Ident) {
            const Token kind = m_lex.Next();
            if (kind.text != "BU_" && kind.text != "BO_" && kind.text != "SG_" && kind.text != "EV_")
                Fail(kind, "expected BU_, BO_, SG_, EV_ or the attribute's name in quotes, found " + Describe(kind));
        }
        const std::string name = Text(Expect(Tok::String, "the attribute's name in quotes"));
        const Token type = Expect(Tok::Ident, "the attribute's type (INT, HEX, FLOAT, STRING, ENUM)");
        AttrDef def;
        if (type.text == "INT" || type.text == "HEX" || type.text == "FLOAT") {
            def.type = type.text == "INT" ? AttrType::Int : type.text == "HEX" ? AttrType::Hex : AttrType::Float;
            // Read to check and step over them; the limits are not kept.
            Number("the attribute's minimum");
            Number("the attribute's maximum");
        } else if (type.text == "STRING") {
            def.type = AttrType::String;
        } else if (type.text == "ENUM") {
            def.type = AttrType::Enum;
            // An empty list and a trailing comma are both accepted.
            while (m_lex.Peek().kind == Tok::String) {
                def.enumValues.push_back(Text(m_lex.Next()));
                if (!TakePunct(','))
                    break;
            }
        } else {
            Fail(type, "expected the attribute's type (INT, HEX, FLOAT, STRING, ENUM), found " + Describe(type));
        }
        ExpectPunct(';', "';' at the end of BA_DEF_");
        m_defs[name] = std::move(def);
    }

    AttrValue ReadAttrValue()
    {
        const Token t = m_lex.Next();
        AttrValue v;
        if (t.kind == Tok::String) {
            v.isString = true;
            v.text = Text(t);
        } else if (t.kind == Tok::Number) {
            bool ok = false;
            v.number = ToDouble(t, ok);
            if (!ok)
                Fail(t, "expected the attribute's value, found " + Describe(t));
        } else {
            Fail(t, "expected the attribute's value (a number or a string), found " + Describe(t));
        }
        return v;
    }

    // Checks each BA_ in full but keeps just the attributes that Finish applies. They wait for it
    // because the message or the default may come later in the file, and a default must not
    // overwrite a value set here.
    void ReadAttr()
    {
        const std::string name = Text(Expect(Tok::String, "the attribute's name in quotes"));
        const Object o = ReadObject();
        AttrValue value = ReadAttrValue();
        ExpectPunct(';', "';' at the end of BA_");
        if (o.message && (name == "GenMsgCycleTime" || name == "VFrameFormat" || name == "GenSigStartValue"))
            m_assignments.push_back({name, o.id, o.signal, std::move(value)});
    }

    // Takes the pairs and the closing ';'. Of two descriptions for one value the last stays.
    ValueTable ReadValuePairs(const char* section)
    {
        ValueTable table;
        while (m_lex.Peek().kind == Tok::Number) {
            const int64_t v = Integer(m_lex.Next());
            table[v] = Text(Expect(Tok::String, "the value's description in quotes"));
        }
        ExpectPunct(';', std::string("a value and its description, or ';' at the end of ") + section);
        return table;
    }

    // VAL_ 100 Gear 0 "P" 1 "R" ; names raw values 0 and 1 of signal Gear in message 100. Names
    // given again for the same signal replace the table as a whole.
    void ReadValues()
    {
        if (m_lex.Peek().kind == Tok::Ident) { // an environment variable's
            ++m_db.skippedSections;
            SkipSection();
            return;
        }
        const uint32_t id = UInt32("the message's identifier");
        const std::string signal = Text(Expect(Tok::Ident, "the signal's name"));
        ValueTable table = ReadValuePairs("VAL_");
        if (Signal* s = FindSignal(FindMessage(id), signal))
            s->values = std::move(table);
        else
            ++m_db.unresolved;
    }

    void ReadValueType()
    {
        const uint32_t id = UInt32("the message's identifier");
        const std::string signal = Text(Expect(Tok::Ident, "the signal's name"));
        // The colon may be missing, so the result is not looked at.
        TakePunct(':');
        const Token typeTok = m_lex.Next();
        // Compared as text, so "1.0" and "+1" are refused too.
        if (typeTok.kind != Tok::Number || (typeTok.text != "0" && typeTok.text != "1" && typeTok.text != "2"))
            Fail(typeTok, "expected 0 (integer), 1 (IEEE float) or 2 (IEEE double), found " + Describe(typeTok));
        ExpectPunct(';', "';' at the end of SIG_VALTYPE_");
        Signal* s = FindSignal(FindMessage(id), signal);
        if (!s) {
            ++m_db.unresolved;
            return;
        }
        const ValueType type =
            typeTok.text == "1" ? ValueType::Float : typeTok.text == "2" ? ValueType::Double : ValueType::Integer;
        // 0 stands for an integer, which has no fixed length and so passes the check below.
        const int bits = type == ValueType::Float ? 32 : type == ValueType::Double ? 64 : 0;
        if (bits && s->length != bits) {
            Warn(typeTok.line, "signal " + s->name + " has " + std::to_string(s->length) + " bits, an IEEE " +
                                   (bits == 32 ? "float" : "double") + " needs " + std::to_string(bits) +
                                   ": SIG_VALTYPE_ skipped, read as an integer");
            return;
        }
        s->type = type;
    }

    // SG_MUL_VAL_ id signal multiplexor lo-hi, lo-hi ... ; applied once the whole file is read.
    void ReadMuxValues(const Token& at)
    {
        MuxAssignment a;
        a.line = at.line;
        a.messageId = UInt32("the message's identifier");
        a.signal = Text(Expect(Tok::Ident, "the signal's name"));
        a.multiplexor = Text(Expect(Tok::Ident, "the multiplexor's name"));
        while (m_lex.Peek().kind == Tok::Number) {
            MuxRange r;
            r.lo = UInt("the first value of a range");
            // "3-5" comes as the numbers 3 and -5; "3 - 5" as 3, '-' and 5.
            const Token& dash = m_lex.Peek();
            // `dash` still refers to the lexer's next token, so nothing may be taken between these
            // tests and the copy made below.
            if (dash.kind == Tok::Number && dash.text[0] == '-') {
                const Token hi = m_lex.Next();
                uint64_t v = 0;
                // UInt would refuse the '-', so the digits after it are read here: "-5" gives 5.
                const auto [end, ec] = std::from_chars(hi.text.data() + 1, hi.text.data() + hi.text.size(), v);
                if (ec != std::errc() || end != hi.text.data() + hi.text.size())
                    Fail(hi, "expected the last value of a range (a whole number), found " + Describe(hi));
                r.hi = v;
            } else {
                ExpectPunct('-', "'-' between a range's values");
                r.hi = UInt("the last value of a range");
            }
            // "5-3" is kept as 3 to 5, so that lo is not above hi in a MuxRange.
            if (r.hi < r.lo)
                std::swap(r.lo, r.hi);
            a.ranges.push_back(r);
            if (!TakePunct(','))
                break;
        }
        ExpectPunct(';', "a range of values (3-5), or ';' at the end of SG_MUL_VAL_");
        m_muxAssignments.push_back(std::move(a));
    }

    // The list replaces one given earlier for the same message, and may be empty.
    void ReadTransmitters()
    {
        const uint32_t id = UInt32("the message's identifier");
        ExpectPunct(':', "':' after the message's identifier");
        std::vector<std::string> nodes;
        while (m_lex.Peek().kind == Tok::Ident) {
            nodes.push_back(Text(m_lex.Next()));
            if (!TakePunct(','))
                break;
        }
        ExpectPunct(';', "a node's name, or ';' at the end of BO_TX_BU_");
        if (Message* m = FindMessage(id))
            m->transmitters = std::move(nodes);
        else
            ++m_db.unresolved;
    }

    // Defaults first, then what BA_ set for each message or signal.
    void Finish()
    {
        // FindByFileId below needs the full list, and FindMessage may have built the index before
        // the last messages came, or not at all.
        m_db.Index();
        const auto def = m_defaults.find("GenMsgCycleTime");
        const auto start = m_defaults.find("GenSigStartValue");
        const auto format = m_defaults.find("VFrameFormat");
        // Defaults go to each message whether a BA_ names it or not, so this loop has to run
        // before the one over the assignments. A cycle time or start value default written as a
        // string is ignored.
        for (Message& m : m_db.messages) {
            if (def != m_defaults.end() && !def->second.isString)
                m.cycleTimeMs = CycleMs(def->second.number);
            if (format != m_defaults.end())
                m.frameFormat = EnumName("VFrameFormat", format->second);
            if (start != m_defaults.end() && !start->second.isString)
                for (Signal& s : m.signalList)
                    s.startValue = start->second.number;
        }
        for (const Assignment& a : m_assignments) {
            Message* m = m_db.FindByFileId(a.messageId);
            if (!m) {
                ++m_db.unresolved;
                continue;
            }
            if (!a.signal.empty()) {
                Signal* s = FindSignal(m, a.signal);
                if (!s)
                    ++m_db.unresolved;
                else if (a.name == "GenSigStartValue" && !a.value.isString)
                    s->startValue = a.value.number;
                // A signal's assignment ends here: a GenMsgCycleTime set on a signal changes
                // nothing. In the same way, a GenSigStartValue set on a message matches neither
                // branch below.
                continue;
            }
            if (a.name == "GenMsgCycleTime" && !a.value.isString)
                m->cycleTimeMs = CycleMs(a.value.number);
            else if (a.name == "VFrameFormat")
                m->frameFormat = EnumName("VFrameFormat", a.value);
        }
        ResolveMultiplexing();
        TakeExtendedIds(); // last: the sections above name messages by the identifier as written
        // Finish adds warnings about lines far back, so they are put in the file's order here. The
        // sort is stable, so warnings about one line keep the order they were given in.
        std::stable_sort(m_db.warnings.begin(), m_db.warnings.end(),
                         [](const Database::Warning& a, const Database::Warning& b) { return a.line < b.line; });
    }

    // Each multiplexed signal's multiplexor and the values that select it:
    // SG_MUL_VAL_'s where it names one, else its mN under the message's
    // multiplexor.
    void ResolveMultiplexing()
    {
        // Tells the second pass which signals to leave alone, as it would otherwise replace their
        // ranges with the mN value.
        std::set<std::pair<uint32_t, std::string>> named; // (message, signal) SG_MUL_VAL_ gave
        for (const MuxAssignment& a : m_muxAssignments) {
            Message* m = m_db.FindByFileId(a.messageId);
            Signal* s = FindSignal(m, a.signal);
            Signal* mux = FindSignal(m, a.multiplexor);
            if (!s || !mux) {
                ++m_db.unresolved;
                Warn(a.line, "SG_MUL_VAL_ names " + std::string(!m ? "a message" : !s ? "a signal" : "a multiplexor") +
                                 " the file does not define (" + (!s ? a.signal : a.multiplexor) + "): skipped");
                continue;
            }
            s->multiplexed = true;
            // Both pointers go into the same signalList, which no longer grows, so their distance
            // is the multiplexor's index and stays right.
            s->muxSwitch = static_cast<int>(mux - m->signalList.data());
            s->muxRanges = a.ranges;
            // Has to come before the next loop, which picks its candidates by this flag: a signal
            // without an "M" becomes a multiplexor by being named here.
            mux->multiplexor = true;
            named.emplace(m->fileId, s->name);
        }
        for (Message& m : m_db.messages) {
            std::vector<int> plain; // the "M" signals: selected by none
            // An "mNM" signal is left out because another one selects it. Signals come to depend
            // on it just through SG_MUL_VAL_.
            for (std::size_t k = 0; k < m.signalList.size(); ++k)
                if (m.signalList[k].multiplexor && !m.signalList[k].multiplexed)
                    plain.push_back(static_cast<int>(k));
            for (std::size_t k = 0; k < m.signalList.size(); ++k) {
                Signal& s = m.signalList[k];
                if (!s.multiplexed || named.contains({m.fileId, s.name}))
                    continue;
                s.muxRanges = {MuxRange{s.muxValue, s.muxValue}};
                if (plain.empty()) {
                    // muxSwitch stays at -1, which marks a multiplexed signal as never present.
                    Warn(s.line, "signal " + s.name + " is multiplexed (m" + std::to_string(s.muxValue) +
                                     ") but message " + m.name + " has no multiplexor (M): it is never decoded");
                    continue;
                }
                // Of several, the nearest before it, as the file groups them.
                int chosen = plain.front();
                // `plain` is in ascending order, so the last hit is the nearest. With multiplexors
                // at 0 and 4, signal 6 gets 4 and signal 2 gets 0. A signal ahead of them all
                // keeps the first.
                for (const int p : plain)
                    if (p < static_cast<int>(k))
                        chosen = p;
                s.muxSwitch = chosen;
                if (plain.size() > 1)
                    Warn(s.line, "signal " + s.name + ": message " + m.name +
                                     " has several multiplexors and no SG_MUL_VAL_ names this signal's: taken as " +
                                     m.signalList[static_cast<std::size_t>(chosen)].name + "'s");
            }
            // A chain of multiplexors that comes back to where it started
            // selects nothing: cut where it closes.
            for (std::size_t k = 0; k < m.signalList.size(); ++k) {
                int at = m.signalList[k].muxSwitch;
                // The limit on steps is for a chain that runs into a loop it did not start in: 0
                // to 1 to 2 to 1 does not come back to 0 and would go on for ever. That loop is
                // cut when k reaches 1.
                for (std::size_t steps = 0; at >= 0 && steps <= m.signalList.size(); ++steps) {
                    // A signal that SG_MUL_VAL_ gives as its own multiplexor is caught at the
                    // first step.
                    if (at == static_cast<int>(k)) {
                        Signal& s = m.signalList[k];
                        Warn(s.line, "signal " + s.name + "'s multiplexors select one another in a loop: " + s.name +
                                         " is decoded in every frame");
                        // The signal becomes an ordinary one, and the others of the loop now hang
                        // below it. Their chains end at its -1, so one cut is enough for the loop.
                        s.multiplexed = false;
                        s.muxSwitch = -1;
                        s.muxRanges.clear();
                        break;
                    }
                    at = m.signalList[static_cast<std::size_t>(at)].muxSwitch;
                }
            }
        }
    }

    // An identifier above 7FF cannot be a standard frame's: one written
    // without the extended bit is a 29-bit one. One beyond 29 bits without
    // the bit matches no frame (some tools keep such pseudo-messages).
    void TakeExtendedIds()
    {
        // The identifiers as written, gathered before the loop below changes any.
        std::set<uint32_t> ids;
        for (const Message& m : m_db.messages)
            ids.insert(m.fileId);
        std::vector<const Message*> taken, beyond;
        for (Message& m : m_db.messages) {
            if (m.Extended() || m.fileId <= 0x7FF)
                continue;
            if (m.fileId > 0x1FFFFFFF) {
                beyond.push_back(&m);
            } else if (!ids.contains(m.fileId | kExtendedFlag)) {
                // 0x18FEF100 becomes 0x98FEF100, the key that Find(0x18FEF100, true) looks for.
                // When the file defines that one too, the message stays as written, so that no two
                // share a key. m_signals still has the old identifier, so FindSignal must not be
                // used after this.
                m.fileId |= kExtendedFlag;
                taken.push_back(&m);
            }
        }
        const auto names = [](const std::vector<const Message*>& list) {
            std::string text;
            for (std::size_t k = 0; k < list.size() && k < 3; ++k)
                text += (k ? ", " : "") + list[k]->name;
            return text + (list.size() > 3 ? ", ..." : "");
        };
        // One warning for the whole group, at its first message's line and naming three at most,
        // so that a file full of such messages does not fill the report.
        if (!taken.empty())
            Warn(taken.front()->line,
                 Count(taken.size(), "message") + " with an identifier above 7FF written without the extended bit (" +
                     names(taken) + "): taken as 29-bit");
        if (!beyond.empty())
            Warn(beyond.front()->line, Count(beyond.size(), "message") +
                                           " with an identifier beyond 29 bits and without the extended bit (" +
                                           names(beyond) + "): no frame matches them");
        // The index still has the identifiers as written, and without this Find would miss the
        // changed messages.
        if (!taken.empty())
            m_db.Index();
    }

    static std::string Count(std::size_t n, const std::string& what)
    {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    }

    // A cycle time in whole milliseconds: any number a file holds, kept within
    // what an int holds (negative or not a number: none).
    static int CycleMs(double ms)
    {
        // Put this way round, the test catches a NaN as well, for which each comparison is false.
        if (!(ms > 0))
            return 0;
        // Casting a double that is too large for an int is undefined, so the limit comes first.
        // Fractions are cut off: 99.9 gives 99, and 0.5 gives 0, which means not periodic.
        return ms >= 2147483647.0 ? 2147483647 : static_cast<int>(ms);
    }

    // An enumeration attribute's value names its entry by index (or, in some
    // files' defaults, by the entry itself).
    std::string EnumName(const std::string& attr, const AttrValue& v) const
    {
        if (v.isString)
            return v.text;
        // With the entries "StandardCAN" and "ExtendedCAN", 1 gives "ExtendedCAN", while 2 or an
        // attribute without a definition gives an empty name. The range is tested before the cast,
        // which would be undefined for a negative number.
        const auto d = m_defs.find(attr);
        if (d == m_defs.end() || v.number < 0 || v.number >= static_cast<double>(d->second.enumValues.size()))
            return {};
        return d->second.enumValues[static_cast<std::size_t>(v.number)];
    }

    Lexer m_lex;
    Database& m_db;
    bool m_utf8;
    // How many messages FindMessage last built the index for. 0 is right at the start, as the
    // index of no messages is empty.
    std::size_t m_indexed = 0;
    std::unordered_map<std::string, AttrDef> m_defs;
    std::unordered_map<std::string, AttrValue> m_defaults;
    std::vector<Assignment> m_assignments;
    struct MuxAssignment {
        int line = 0;
        uint32_t messageId = 0;
        std::string signal, multiplexor;
        std::vector<MuxRange> ranges;
    };
    std::vector<MuxAssignment> m_muxAssignments;
    // Each message's signals by name, so that a message of a hundred thousand
    // signals reads in linear time.
    struct SignalIndex {
        // The value is the signal's position in signalList, which stays right because signals are
        // appended and not removed.
        std::unordered_map<std::string, std::size_t> byName;
    };
    std::unordered_map<uint32_t, SignalIndex> m_signals; // by the message's fileId
};

} // namespace

bool Read(std::string_view text, const std::string& file, Database& out, ReadError& error)
{
    // The parser appends to the lists and counts up from what is there, so nothing of an earlier
    // read may be left.
    out = Database{};
    out.path = file;
    try {
        // Built inside the try, because the Parser's constructor already reads the first token and
        // may throw.
        Parser(text, out).Run();
        return true;
    } catch (const Failure& f) {
        error = ReadError{file, f.line, f.column, f.message};
        // Drops what was read before the error, the path included, so the caller has either the
        // whole database or an empty one. On success `error` is left as it was.
        out = Database{};
        return false;
    }
}

// A file that cannot be loaded gives an error without a position and leaves `out` as it was, while
// one that loads but does not parse leaves `out` empty.
bool ReadFile(const std::string& path, Database& out, ReadError& error)
{
    std::string text, reason;
    if (!platform::ReadWholeFile(path, kMaxFileBytes, text, reason)) {
        error = ReadError{path, 0, 0, reason};
        return false;
    }
    return Read(text, path, out, error);
}

} // namespace dbc
