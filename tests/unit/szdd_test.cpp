// The SZDD decoder on byte buffers, checked against hand-made streams and,
// natively, against libmspack and mscompress.
#include "platform/formats/szdd.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <mspack.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "tests/support/lagging_writer.h"

namespace {

using Bytes = std::string;

// Hands out the input in pieces of `chunk` bytes; fails after `failAfter`.
class BufferReader : public szdd::Reader {
public:
    // The reader keeps a reference to `data`, so the string must outlive it; a temporary passed
    // here would dangle. With the defaults it hands out as much as is asked for, up to 1 MiB a
    // call, and never fails.
    explicit BufferReader(const Bytes& data, std::size_t chunk = 1 << 20, std::size_t failAfter = SIZE_MAX)
        : data_(data), chunk_(chunk), failAfter_(failAfter)
    {
    }
    long Read(std::uint8_t* buffer, std::size_t size) override
    {
        // The limit is checked only when a read begins, so the read that crosses it still succeeds
        // and the next one fails. In reads of 4096 with a limit of 70000, the one starting at
        // 69632 is served in full and the one at 73728 gives -1.
        if (offset_ >= failAfter_) return -1;
        // Once the data is used up the count is 0, which is how the decoder learns of the end of
        // input, as against -1 for a failure.
        std::size_t count = std::min({size, chunk_, data_.size() - offset_});
        std::memcpy(buffer, data_.data() + offset_, count);
        offset_ += count;
        return static_cast<long>(count);
    }

private:
    const Bytes& data_;
    std::size_t chunk_;
    std::size_t failAfter_;
    std::size_t offset_ = 0;
};

class BufferWriter : public szdd::Writer {
public:
    explicit BufferWriter(std::size_t capacity = SIZE_MAX) : capacity_(capacity) {}
    bool Write(const std::uint8_t* data, std::size_t size) override
    {
        // A block that does not fit is refused whole, so `text` holds exactly the blocks that were
        // accepted and its size can be compared with `Result::written`.
        if (text.size() + size > capacity_) return false;
        text.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    Bytes text;

private:
    std::size_t capacity_;
};

// The stream expanded, read in pieces of `chunk` bytes, by a writer that
// writes each block at once; the same must come to a writer that keeps its
// blocks.
Bytes Expand(const Bytes& stream, std::size_t chunk = 1 << 20)
{
    BufferReader reader(stream, chunk);
    BufferWriter writer;
    szdd::Result result = szdd::Expand(reader, writer);
    EXPECT_EQ(result.status, szdd::Status::ok);
    EXPECT_EQ(result.written, writer.text.size());
    // The first reader stands at the end of its input, so the second run needs one of its own.
    BufferReader again(stream, chunk);
    test::LaggingWriter lagging;
    szdd::Result keptResult = szdd::Expand(again, lagging);
    lagging.Finish();
    EXPECT_EQ(keptResult.status, szdd::Status::ok);
    EXPECT_EQ(lagging.text, writer.text) << "a writer that keeps its blocks";
    return writer.text;
}

// Encodes data as literals alone: a flag byte with one set bit per literal, lowest bit first,
// before each group of up to eight. "ABCDEFGHIJ" becomes FF, eight letters, 03, "IJ". The clear
// bits of a short last group announce matches, so more items can be appended as a new group only
// when the size is a multiple of 8.
Bytes Literals(const Bytes& data)
{
    Bytes out;
    for (std::size_t i = 0; i < data.size(); i += 8) {
        std::size_t count = std::min<std::size_t>(8, data.size() - i);
        out += static_cast<char>((1u << count) - 1);
        out += data.substr(i, count);
    }
    return out;
}

// Encodes a match in two bytes: the low eight bits of the position, then its high four bits above
// length - 3. Match(0xFF0, 10) gives F0 F7. The position is a place in the 4096-byte window, not a
// distance back, and the length must be 3 to 18, or it spills into the position's bits.
Bytes Match(unsigned position, unsigned length)
{
    return {static_cast<char>(position & 0xFF), static_cast<char>(((position >> 4) & 0xF0) | (length - 3))};
}

// Builds the 14-byte file header, the length stored low byte first: 0x12345678 ends it with 78 56
// 34 12.
Bytes Header(std::uint32_t length, char mode = 'A')
{
    Bytes header("SZDD\x88\xF0\x27\x33", 8);
    header += mode;
    header += '\0';
    for (int shift = 0; shift < 32; shift += 8) header += static_cast<char>((length >> shift) & 0xFF);
    return header;
}

// A random stream of whole items: literals and matches anywhere in the
// window. itemEnds holds, for each item, where it ends in input and output.
struct Stream {
    Bytes bytes;
    std::vector<std::pair<std::size_t, std::size_t>> itemEnds;
};

Stream RandomStream(std::size_t groups, unsigned seed)
{
    // A fixed seed gives the same stream on each run, so a failing case can be repeated.
    std::mt19937 random(seed);
    Stream stream;
    std::size_t output = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        unsigned flags = random() & 0xFF;
        stream.bytes += static_cast<char>(flags);
        for (int item = 0; item < 8; ++item, flags >>= 1) {
            if (flags & 1) {
                stream.bytes += static_cast<char>(random() % 4 == 0 ? random() & 0xFF : 'a' + random() % 4);
                output += 1;
            } else {
                unsigned length = 3 + random() % 16;
                // The position may name a place not written yet; that is still well defined, since
                // the window starts out filled with spaces.
                stream.bytes += Match(random() & 0xFFF, length);
                output += length;
            }
            // The flag byte counts towards the first item of its group: a stream that opens with a
            // literal has its first end at 2 bytes in, 1 byte out.
            stream.itemEnds.emplace_back(stream.bytes.size(), output);
        }
    }
    return stream;
}

#ifndef _WIN32
Bytes MspackExpand(const test::TempDir& dir, const Bytes& file)
{
    std::string in = dir / "mspack.in";
    std::string out = dir / "mspack.out";
    test::WriteFile(in, file);
    msszdd_decompressor* decompressor = mspack_create_szdd_decompressor(nullptr);
    int error = decompressor->decompress(decompressor, in.c_str(), out.c_str());
    mspack_destroy_szdd_decompressor(decompressor);
    EXPECT_EQ(error, MSPACK_ERR_OK);
    return test::ReadFile(out);
}
#endif

TEST(SzddDecoder, HandMadeStreams)
{
    struct Case {
        const char* what;
        Bytes stream;
        Bytes expected;
    };
    // Writing starts at window position 0xFF0, so Match(0xFF0, 10) after "ab" begins at the 'a'
    // and goes on into bytes it has just written. The literals are split after each hex escape
    // because "\x03ab" would read as one escape, and a zero flag byte is made with Bytes(1, '\0')
    // because a C string would end there.
    const Case cases[] = {
        {"empty stream", "", ""},
        {"flag byte alone", "\xFF", ""},
        {"literals", Literals("ABCDEFGHIJ"), "ABCDEFGHIJ"},
        {"match into the space-filled window", Bytes(1, '\0') + Match(0, 18), Bytes(18, ' ')},
        {"match at the write position", Bytes(1, '\0') + Match(0xFF0, 5), Bytes(5, ' ')},
        {"overlapping match repeats", "\x03" "ab" + Match(0xFF0, 10), "abababababab"},
        {"match behind the write position", "\x07" "abc" + Match(0xFF1, 4), "abcbcbc"},
        {"match 10 back repeats in pieces", "\xFF" "abcdefgh" "\x03" "ij" + Match(0xFF0, 18),
         "abcdefghijabcdefghijabcdefgh"},
        {"cut literal run", "\xFF" "ABC", "ABC"},
        {"match with one of its bytes", "\x01" "A" "\xF0", "A"},
        {"cut after a whole match", Bytes(1, '\x02') + Match(0xFF0, 3) + "x", "   x"},
    };
    for (const Case& c : cases) EXPECT_EQ(Expand(c.stream), c.expected) << c.what;
}

TEST(SzddDecoder, WindowWrapsAfter4096Bytes)
{
    // 4100 literals, then a match naming the window position of the byte
    // written 4086 bytes before: its ring position has wrapped past 0xFFF.
    Bytes text;
    for (int i = 0; i < 4100; ++i) text += static_cast<char>('A' + (i * 7) % 26);
    unsigned next = (0xFF0 + 4100) & 0xFFF;
    // The next write goes to 0xFF4, and 4086 back from it is 0xFFE, which holds output byte 14.
    // Six bytes from there run over the window's end: 0xFFE, 0xFFF, then 0x000 to 0x003.
    unsigned position = (next - (4096 - 10)) & 0xFFF;
    Bytes stream = Literals(text.substr(0, 4096)) + "\x0F" + text.substr(4096) + Match(position, 6);
    Bytes expected = text + text.substr(4100 - (4096 - 10), 6);
    EXPECT_EQ(Expand(stream), expected);
}

// The output is handed over in blocks of about 64 KiB, the window's bytes
// carried into the next block: matches of every kind of distance placed
// across the point where a block is handed over, wherever it falls.
TEST(SzddDecoder, MatchesReachBackAcrossTheHandedOverBlock)
{
    Bytes text;
    // Without the i / 91 term the text would repeat every 95 bytes, and a copy from 95 bytes off
    // would go unnoticed.
    for (int i = 0; text.size() < 65536 + 64; ++i) text += static_cast<char>(' ' + (i * 37 + i / 91) % 95);
    const unsigned distances[] = {4096, 4095, 140, 18, 17, 10, 8, 1};
    // The 24 matches add 211 bytes, so after 65344 literals they cover output 65344 to 65554,
    // across the 65536 mark. Steps of 8 keep the literal groups full, so the zero byte that
    // follows is read as flags.
    for (std::size_t literals = 65536 - 192; literals <= 65536 + 64; literals += 8) {
        Bytes expected = text.substr(0, literals);
        Bytes stream = Literals(expected);
        for (int group = 0; group < 3; ++group) {
            stream += '\0';
            for (unsigned distance : distances) {
                unsigned length = 3 + (distance + group) % 16;
                unsigned ring = (0xFF0 + static_cast<unsigned>(expected.size())) & 0xFFF;
                stream += Match((ring - distance) & 0xFFF, length);
                // Copying byte by byte lets a distance shorter than the length repeat: distance 1
                // with length 4 writes the last byte four times more.
                for (unsigned i = 0; i < length; ++i) expected += expected[expected.size() - distance];
            }
        }
        ASSERT_EQ(Expand(stream), expected) << literals << " literals first";
        ASSERT_EQ(Expand(stream, 4093), expected) << literals << " literals first, read by 4093";
    }
}

#ifndef _WIN32
TEST(SzddDecoder, RandomStreamsMatchLibmspack)
{
    test::TempDir dir;
    for (std::size_t groups : {1u, 100u, 3000u, 40000u}) {
        Stream stream = RandomStream(groups, static_cast<unsigned>(groups));
        // The header gives length 0, so the comparison relies on libmspack expanding the whole
        // stream whatever length is stated.
        Bytes expected = MspackExpand(dir, Header(0) + stream.bytes);
        EXPECT_EQ(Expand(stream.bytes), expected) << groups << " groups";
        EXPECT_EQ(Expand(stream.bytes, 1), expected) << groups << " groups, read byte by byte";
        EXPECT_EQ(Expand(stream.bytes, 17), expected) << groups << " groups, read by 17";
    }
}
#endif

// A stream cut anywhere expands to every item it holds whole; cuts are
// tried near the start, near the input block edge (64 KiB) and near the end.
TEST(SzddDecoder, CutStreamsKeepEveryWholeItem)
{
    Stream stream = RandomStream(6000, 7);
    ASSERT_GT(stream.bytes.size(), 70000u);
    Bytes full = Expand(stream.bytes);
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at < 40; ++at) cuts.push_back(at);
    for (std::size_t at = 65536 - 40; at < 65536 + 40; ++at) cuts.push_back(at);
    for (std::size_t at = stream.bytes.size() - 40; at <= stream.bytes.size(); ++at) cuts.push_back(at);
    for (std::size_t cut : cuts) {
        // The ends only grow, so the last one within the cut wins; `keep` stays 0 when the cut
        // comes before the first item is whole.
        std::size_t keep = 0;
        for (const auto& end : stream.itemEnds)
            if (end.first <= cut) keep = end.second;
        EXPECT_EQ(Expand(stream.bytes.substr(0, cut)), full.substr(0, keep)) << "cut at " << cut;
    }
}

#ifndef _WIN32
TEST(SzddDecoder, MscompressOutputMatchesInputAndLibmspack)
{
    if (std::system("command -v mscompress >/dev/null 2>&1") != 0) GTEST_SKIP() << "mscompress is not installed";
    test::TempDir dir;
    std::mt19937 random(3);
    for (std::size_t size : {16u, 100u, 4096u, 4097u, 70000u, 300000u}) {
        Bytes input;
        while (input.size() < size) {
            if (random() % 3 == 0) {
                input += "the quick brown fox jumps over the lazy dog\r\n";
            } else {
                input += static_cast<char>(random() & 0xFF);
            }
        }
        input.resize(size);
        std::string plain = dir / "data.bin";
        test::WriteFile(plain, input);
        // The file names are the same for each size; removing the last output ensures that what is
        // read below was made in this round.
        std::remove((plain + "_").c_str());
        ASSERT_EQ(std::system(("mscompress '" + plain + "' >/dev/null").c_str()), 0);
        Bytes file = test::ReadFile(plain + "_");
        ASSERT_GE(file.size(), szdd::kHeaderSize);
        Bytes expanded = Expand(file.substr(szdd::kHeaderSize));
        EXPECT_EQ(expanded, input) << size << " bytes";
        EXPECT_EQ(expanded, MspackExpand(dir, file)) << size << " bytes";
    }
}
#endif

TEST(SzddDecoder, ReportsReadAndWriteFailures)
{
    Stream stream = RandomStream(20000, 11);
    {
        BufferReader reader(stream.bytes, 4096, 70000);
        BufferWriter writer;
        EXPECT_EQ(szdd::Expand(reader, writer).status, szdd::Status::readFailed);
    }
    {
        BufferReader reader(stream.bytes);
        // 20000 groups of eight items expand to at least 160000 bytes, so this capacity is sure to
        // run out.
        BufferWriter writer(100000);
        szdd::Result result = szdd::Expand(reader, writer);
        EXPECT_EQ(result.status, szdd::Status::writeFailed);
        EXPECT_EQ(result.written, writer.text.size());
    }
    {
        // Three bytes are far less than a block, so the refusal comes when the rest is handed over
        // at the end of the stream.
        Bytes small = Literals("abc");
        BufferReader reader(small);
        BufferWriter writer(2);
        EXPECT_EQ(szdd::Expand(reader, writer).status, szdd::Status::writeFailed);
    }
}

TEST(SzddHeader, Parses)
{
    szdd::Header header{};
    Bytes good = Header(0x12345678, 'B');
    good[9] = 't';
    ASSERT_TRUE(szdd::ParseHeader(reinterpret_cast<const std::uint8_t*>(good.data()), good.size(), &header));
    EXPECT_EQ(header.mode, 'B');
    EXPECT_EQ(header.lastChar, 't');
    EXPECT_EQ(header.length, 0x12345678u);

    Bytes badMagic = good;
    badMagic[7] = 0x34;
    EXPECT_FALSE(szdd::ParseHeader(reinterpret_cast<const std::uint8_t*>(badMagic.data()), badMagic.size(), &header));
    // 13 bytes is one short of a whole header, though the magic is right.
    EXPECT_FALSE(szdd::ParseHeader(reinterpret_cast<const std::uint8_t*>(good.data()), 13, &header));
}

}  // namespace
