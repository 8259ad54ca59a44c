/*
 * Puts input through the log, DBC and transmit list readers and returns the first broken rule in
 * words, or an empty string when all hold. Refused or skipped input is no failure in itself; a
 * refusal by the DBC or list reader must give its reason, and accepted results must stay in range.
 * Log frames and lists must also survive being written and read again. Logs are read both whole
 * and in pieces, and the two readings must agree.
 */
#include "fuzz/readerchecks.h"

#include "dbc/codec.h"
#include "dbc/reader.h"
#include "record/logformat.h"
#include "txlist/txrow.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace fuzzcheck {

namespace {

std::string Describe(const record::LoggedFrame& l)
{
    const frame::CanFrame& f = l.frame;
    std::string s = "id " + frame::HexText(f.id, 8) + (f.extended ? "x" : "") + (f.remote ? " remote" : "") + " len " +
                    std::to_string(f.length) + " dlc " + std::to_string(l.dlc) + " t " + std::to_string(l.timeMicros) +
                    " data";
    // Prints the whole data array, not just the first length bytes, so that a stray byte past the
    // length shows in the message.
    for (const uint8_t b : f.data)
        s += " " + frame::HexText(b, 2);
    return s;
}

bool SameFrame(const frame::CanFrame& a, const frame::CanFrame& b)
{
    return a.id == b.id && a.extended == b.extended && a.remote == b.remote && a.length == b.length && a.data == b.data;
}

// For two readings of the same text, where direction, channel and DLC code must agree too. The
// check of a frame written and read back uses SameFrame and the time instead.
bool Same(const record::LoggedFrame& a, const record::LoggedFrame& b)
{
    return SameFrame(a.frame, b.frame) && a.timeMicros == b.timeMicros && a.direction == b.direction &&
           a.channel == b.channel && a.dlc == b.dlc;
}

std::string CheckFrame(const record::LoggedFrame& l)
{
    const frame::CanFrame& f = l.frame;
    if (f.length > frame::kMaxLength || f.id > frame::MaxId(f.extended))
        return "a frame no classic bus carries: " + Describe(l);
    // A remote frame has a length but carries no data, so all its bytes must be zero, from the
    // first one on.
    for (std::size_t k = f.remote ? 0 : f.length; k < f.data.size(); ++k)
        if (f.data[k] != 0)
            return "data past the frame's length: " + Describe(l);
    // A dlc of 0 means that there is no special code: an ordinary frame of 8 bytes must have 0
    // here, and 8 would be refused.
    if (l.dlc != 0 && (l.dlc < 9 || l.dlc > 15 || f.length != 8))
        return "a DLC code that is not 9 to F on a frame of 8 bytes: " + Describe(l);
    if (l.timeMicros < 0)
        return "a negative time: " + Describe(l);
    return {};
}

// The piece must be at least 1, or the feeding loop would not advance. Pieces cut lines at
// arbitrary places, which must not change the result.
std::string CheckOneFormat(std::string_view text, std::size_t piece, record::LogFormat format)
{
    const bool asc = format == record::LogFormat::Asc;
    const char* name = asc ? "ASC: " : "candump: ";
    const record::LogFrames whole = asc ? record::ReadAsc(text) : record::ReadCandump(text);
    record::LogReader reader(format);
    std::vector<record::LoggedFrame> frames;
    for (std::size_t at = 0; at < text.size(); at += piece)
        reader.Feed(text.substr(at, piece), frames);
    // Finish can still add frames, so the comparison with the whole reading waits until after it.
    reader.Finish(frames);
    // Equal counts are also what makes whole.frames[k] a valid index in the loop below.
    if (frames.size() != whole.frames.size() || reader.Summary().skipped != whole.skipped ||
        reader.Summary().firstSkippedLine != whole.firstSkippedLine || reader.Summary().interfaces != whole.interfaces)
        return name + std::string("read in pieces of ") + std::to_string(piece) + " it gives " +
               std::to_string(frames.size()) + " frames and " + std::to_string(reader.Summary().skipped) +
               " skipped, whole " + std::to_string(whole.frames.size()) + " and " + std::to_string(whole.skipped);
    // The first skipped line is counted from 1, and 0 stands for none: it must be 0 exactly when
    // nothing was skipped.
    if (whole.skipped > reader.Lines() || whole.firstSkippedLine > reader.Lines() ||
        (whole.skipped > 0) != (whole.firstSkippedLine > 0))
        return name + std::string("skipped lines counted past the lines read");
    // A fixed time instead of the current one, so that the header does not depend on when the
    // check runs.
    const std::string header = record::AscHeader(std::chrono::system_clock::time_point{});
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (!Same(frames[k], whole.frames[k]))
            return name + std::string("frame ") + std::to_string(k) +
                   " differs read in pieces: " + Describe(frames[k]) + " against " + Describe(whole.frames[k]);
        std::string broke = CheckFrame(frames[k]);
        if (!broke.empty())
            return name + broke;
        // A candump channel is a place in the interfaces list counted from 1: with two interfaces,
        // 1 and 2 are valid. Testing for less than 1 first keeps a negative channel from turning
        // into a huge size in the cast.
        if (!asc && (frames[k].channel < 1 || static_cast<std::size_t>(frames[k].channel) > whole.interfaces.size()))
            return name + std::string("a channel that names no interface: ") + std::to_string(frames[k].channel);
        // Written as this program writes it, and read back.
        char line[record::kMaxLineSize];
        const record::LoggedFrame& f = frames[k];
        // An ASC line is put after a header to make a full log, while a candump line is a log by
        // itself.
        const std::string written =
            asc ? header + std::string(line, record::FormatAscLine(f.frame, f.timeMicros, line))
                : std::string(line, record::FormatCandumpLine(f.frame, f.timeMicros, "can0", line));
        const record::LogContents back = asc ? record::CheckAsc(written) : record::CheckCandump(written);
        // Times above eighteen nines are expected back as that limit: 1000000000000000000 must
        // return as 999999999999999999.
        if (!back.Complete() || back.frames.size() != 1 || !SameFrame(back.frames[0].frame, f.frame) ||
            back.frames[0].timeMicros != std::min<int64_t>(f.timeMicros, 999999999999999999))
            return name + std::string("written as \"") + written + "\" it does not read back (" + back.reason +
                   "): " + Describe(f);
    }
    return {};
}

} // namespace

std::string CheckLogReaders(std::string_view input)
{
    // The first byte picks a piece of 1 to 64 and stays part of the text: "A" is 65, which gives
    // 2. Without the unsigned cast a byte of FF could be -1 and give a piece of 0, an endless
    // loop.
    const std::size_t piece = input.empty() ? 1 : 1 + static_cast<unsigned char>(input[0]) % 64;
    (void)record::DetectFormat(input, "fuzz.log");
    (void)record::CheckCandump(input);
    (void)record::CheckAsc(input);
    std::string broke = CheckOneFormat(input, piece, record::LogFormat::Candump);
    if (broke.empty())
        broke = CheckOneFormat(input, piece, record::LogFormat::Asc);
    return broke;
}

std::string CheckDbcReader(std::string_view input)
{
    dbc::Database db;
    dbc::ReadError error;
    // A refusal passes if it has a message and no negative place; a line or column of 0 is
    // accepted.
    if (!dbc::Read(input, "fuzz.dbc", db, error))
        return error.line < 0 || error.column < 0 || error.message.empty() ? "an error without its reason or place"
                                                                           : std::string();
    // A frame of the input's first bytes.
    uint8_t data[64] = {};
    // Input shorter than 64 bytes leaves zeros behind it.
    std::memcpy(data, input.data(), std::min<std::size_t>(input.size(), sizeof data));
    std::vector<dbc::DecodedSignal> decoded;
    for (const dbc::Message& m : db.messages) {
        // Compares addresses, so two messages left in the database under one identifier would
        // fail: Find can return just one of them.
        if (db.Find(m.CanId(), m.Extended()) != &m)
            return "message " + m.name + " is not found by its identifier";
        // 512 is the number of bits in 64 bytes, the size of the buffers below.
        for (const dbc::Signal& s : m.signalList)
            if (s.length < 1 || s.length > 64 || s.startBit < 0 || s.startBit >= 512)
                return "signal " + s.name + " has bits outside a frame";
        // The message's length is not checked above, so it is brought within the 64 bytes of data
        // and again before it is used as their size.
        const int size = std::clamp(m.length, 0, 64);
        dbc::DecodeMessage(m, data, size, decoded);
        (void)dbc::StartFrame(m);
        for (const dbc::DecodedSignal& d : decoded) {
            (void)dbc::FormatValue(*d.signal, d.value);
            (void)dbc::FormatRaw(*d.signal, d.raw);
            // A fresh zeroed buffer for each signal keeps the others' bits out. EncodeSignal may
            // decline a value, but what it does encode must be extractable; the raw value is not
            // compared.
            uint8_t again[64] = {};
            if (dbc::EncodeSignal(*d.signal, d.value, again, size)) {
                const auto raw = dbc::ExtractBits(*d.signal, again, size);
                if (!raw)
                    return "signal " + d.signal->name + " encoded but cannot be read back";
            }
        }
    }
    return {};
}

std::string CheckListParser(std::string_view input)
{
    std::vector<txlist::TxRow> rows;
    std::string error;
    if (!txlist::ParseList(input, rows, error))
        return error.empty() ? "a refused list without a reason" : std::string();
    // Comes before the writing, so that a row out of range is reported as such and not as a
    // difference after reading back.
    for (const txlist::TxRow& r : rows)
        if (r.frame.length > frame::kMaxLength || r.frame.id > frame::MaxId(r.frame.extended) || r.periodMs < 0)
            return "a row no classic bus carries: " + txlist::FormatRow(r);
    const std::string written = txlist::FormatList(rows);
    std::vector<txlist::TxRow> again;
    if (!txlist::ParseList(written, again, error))
        return "the list written does not read back: " + error;
    // Compares the rows in order, so a lost, added or moved row counts as a difference too.
    if (again != rows)
        return "the list written reads back different";
    return {};
}

} // namespace fuzzcheck
