// Writes the seed inputs of rx_fuzz into the folder given: adapter output as the
// simulated adapter sends it (frame records of several identifiers, lengths and
// time stamps; the answers CR, BELL and "z" CR), with garbage and over-long lines
// mixed in, each under a few chunkings (see the input layout in rx_fuzz.cpp).
#include "tools/sim/simadapter.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct Seed {
    const char* name;
    std::string bytes;
};

std::string Records(const std::vector<uint32_t>& ids, int length, bool timestamp, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> data;
        for (int j = 0; j < length; ++j)
            data.push_back(static_cast<uint8_t>(0x30 + i + 7 * j));
        out += sim::FrameRecord(ids[static_cast<std::size_t>(i) % ids.size()], length, data, timestamp,
                                static_cast<uint16_t>(1000 * i + 17));
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    ::mkdir(dir.c_str(), 0755);

    const std::vector<uint32_t> five = {0x101, 0x202, 0x303, 0x404, 0x7FF};
    const std::vector<uint32_t> six = {0x300, 0x100, 0x200, 0x050, 0x600, 0x400};
    const std::vector<Seed> payloads = {
        {"len8_stamped", Records(five, 8, true, 12)},
        {"len8_plain", Records(five, 8, false, 12)},
        {"len0_stamped", Records(five, 0, true, 10)},
        {"len0_plain", Records(five, 0, false, 10)},
        {"mixed_lengths", Records({0x123}, 1, true, 1) + Records({0x7DF}, 2, false, 1) + Records({0x456}, 5, true, 2) +
                              Records({0x000}, 3, true, 1)},
        {"six_ids", Records(six, 4, true, 12)},
        {"answers", "\r\a\rz\rZ\r\r"},
        {"refusals", "\a\a\a\a\a\r"},
        {"frames_and_refusals", Records(five, 8, true, 3) + "\a\a" + Records(five, 2, true, 2) + "\a\a\a"},
        {"garbage", "hello\rF01\r\x01\x02\x03\rt\rt1\rt12\rt123\rt1239\rt123A0102030405060708090A\r"},
        {"nul_bytes", std::string("t1\0\03\0\r", 6) + Records(five, 1, false, 2)},
        {"long_line", std::string(250, 'x') + "\r" + Records(five, 8, true, 2)},
        {"long_record", "t1238" + std::string(400, 'A') + "\r\r"},
        {"split_tail", Records(five, 8, true, 4) + "t7FF8AABB"},
        {"lower_hex", "t7ff3abcdef1234\rt0a10f\r"},
        {"blanks", "t 1F2AB\rt\t\t12\r"},
        // Remote records with the data digits of their length, as some adapters write them.
        {"remote_data", "r30C5DB2ECD49FD\rR1A718A6B3C57B59\rR1A718A6B2A870\rr1232AB01BEEF\rr7E00\rr7E011234\r"},
    };
    struct Chunking {
        const char* name;
        uint8_t settings;           // bits 0-3: sizes that follow; 4: sorted; 5: narrow filter
        std::vector<uint8_t> sizes; // each 1 + b % 100
    };
    const std::vector<Chunking> chunkings = {
        {"c100", 0x00, {}},           {"c1", 0x01, {0}}, {"c7_26_99", 0x03, {6, 25, 98}}, {"sorted_c13", 0x11, {12}},
        {"filtered_c40", 0x21, {39}},
    };

    int written = 0;
    for (const Seed& s : payloads) {
        for (const Chunking& c : chunkings) {
            std::string input(1, static_cast<char>(c.settings));
            input.append(c.sizes.begin(), c.sizes.end());
            input += s.bytes;
            const std::string path = dir + "/" + s.name + "-" + c.name;
            std::ofstream f(path, std::ios::binary | std::ios::trunc);
            f.write(input.data(), static_cast<std::streamsize>(input.size()));
            if (!f) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
            ++written;
        }
    }
    std::printf("%d seeds in %s\n", written, dir.c_str());
    return 0;
}
