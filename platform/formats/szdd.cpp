// SZDD mode 'A': a flag byte announces 8 items, low bit first; a set bit is
// a literal byte, a clear bit a 2-byte match (window position: 8 low bits in
// the first byte, 4 high bits in the second's high nibble; length: the low
// nibble + 3). The window holds 4096 bytes, starts filled with spaces and is
// first written at 0xFF0.
//
// The output block doubles as the window: the 4096 bytes before the write
// position are the window's contents, so a match is a copy from a fixed
// distance back. After a block is handed to the writer, the 4096 bytes
// before the write position and what was decoded past the block move to its
// start; for a writer that keeps its blocks a while, they start a second
// block instead, and the two take turns. While whole groups' input (17
// bytes each) and output (144 bytes) fit, groups are decoded without bounds
// checks, as many at a time as surely fit.
#include "szdd.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr std::uint8_t kMagic[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
constexpr std::size_t kWindow = 4096;
constexpr unsigned kFirstWrite = kWindow - 16;
constexpr std::size_t kMaxMatch = 18;
constexpr std::size_t kGroupInput = 1 + 8 * 2;
constexpr std::size_t kGroupOutput = 8 * kMaxMatch;
constexpr std::size_t kInputBlock = 64 * 1024;
// Output goes to the writer in blocks of kOutputBlock bytes, each at an
// offset that is a multiple of its size: the page cache takes aligned
// blocks whole, where one that straddles its pages costs a third more.
constexpr std::size_t kOutputBlock = 64 * 1024;
// The write position at which a block is full; groups are decoded until
// it is reached, so up to a group's output lies past it.
constexpr std::size_t kFlushAt = kWindow + kOutputBlock;
// A match copied in 8-byte pieces may write up to 7 bytes past kMaxMatch.
constexpr std::size_t kOutputSlack = 8;

// A thread's blocks, kept from one expansion to the next: a tree of small
// files would otherwise have the allocator give back and take again its
// memory, and the kernel zero it, for every file. The second output block
// is made for the first writer that keeps its blocks.
struct Blocks {
    using Block = std::unique_ptr<std::uint8_t[]>;
    static Block Output() { return Block(new std::uint8_t[kFlushAt + kGroupOutput + kOutputSlack]); }
    Block in{new std::uint8_t[kInputBlock]};
    Block out[2] = {Output(), nullptr};
};

Blocks& ThreadBlocks()
{
    thread_local Blocks blocks;
    return blocks;
}

// One match written at `at`, whose window position is `ring` (only its low
// 12 bits count); returns the end of what it wrote. The window position it
// names lies `distance` bytes behind (4096 when it names `ring` itself,
// which still holds the byte from a window ago). Bytes past the match, up
// to kMaxMatch + kOutputSlack from `at`, may be written over.
inline std::uint8_t* CopyMatch(std::uint8_t* at, const std::uint8_t* code, unsigned ring)
{
    unsigned position = code[0] | ((code[1] & 0xF0u) << 4);
    std::size_t length = (code[1] & 0x0Fu) + 3;
    std::size_t distance = ((ring - position - 1) & (kWindow - 1)) + 1;
    const std::uint8_t* from = at - distance;
    if (distance >= kMaxMatch) {
        std::memcpy(at, from, kMaxMatch);
    } else if (distance >= 8) {
        // Each 8-byte piece reads only bytes already written.
        for (std::size_t i = 0; i < length; i += 8) std::memcpy(at + i, from + i, 8);
    } else {
        for (std::size_t i = 0; i < length; ++i) at[i] = from[i];
    }
    return at + length;
}

class Decoder {
public:
    Decoder(szdd::Reader& input, szdd::Writer& output, Blocks& blocks)
        : input_(input), output_(output), blocks_(blocks), in_(blocks.in.get()), out_(blocks.out[0].get())
    {
        std::memset(out_, ' ', kWindow);
    }

    szdd::Result Run()
    {
        while (Refill() >= kGroupInput) {
            if (outPos_ >= kFlushAt && !Flush()) return Failed(szdd::Status::writeFailed);
            DecodeGroups();
        }
        if (readFailed_) return Failed(szdd::Status::readFailed);
        if (outPos_ >= kFlushAt && !Flush()) return Failed(szdd::Status::writeFailed);
        DecodeTail();
        while (outPos_ > kWindow)
            if (!Flush()) return Failed(szdd::Status::writeFailed);
        return {szdd::Status::ok, written_};
    }

private:
    szdd::Result Failed(szdd::Status status) const { return {status, written_}; }

    // Bytes available, at least kGroupInput unless the input has ended.
    std::size_t Refill()
    {
        std::size_t available = inEnd_ - inPos_;
        if (available >= kGroupInput || ended_) return available;
        std::memmove(in_, in_ + inPos_, available);
        inPos_ = 0;
        inEnd_ = available;
        while (inEnd_ < kGroupInput && !ended_) {
            long count = input_.Read(in_ + inEnd_, kInputBlock - inEnd_);
            if (count <= 0) {
                ended_ = true;
                readFailed_ = count < 0;
            } else {
                inEnd_ += static_cast<std::size_t>(count);
            }
        }
        return inEnd_ - inPos_;
    }

    // Hands a block, or what is left at the end, to the writer; the window
    // (the kWindow bytes before the write position) and what was decoded
    // past the block start the block written into next.
    bool Flush()
    {
        std::size_t pending = outPos_ - kWindow;
        if (pending == 0) return true;
        std::size_t size = pending < kOutputBlock ? pending : kOutputBlock;
        if (!output_.Write(out_ + kWindow, size)) return false;
        written_ += size;
        std::size_t kept = kWindow + pending - size;
        const std::uint8_t* from = out_ + outPos_ - kept;
        if (output_.KeepsBlocks()) {
            current_ ^= 1;
            if (!blocks_.out[current_]) blocks_.out[current_] = Blocks::Output();
            std::uint8_t* next = blocks_.out[current_].get();
            std::memcpy(next, from, kept);
            out_ = next;
        } else {
            std::memmove(out_, from, kept);
        }
        ringAtStart_ += static_cast<unsigned>(size);
        outPos_ = kept;
        return true;
    }

    // Whole groups, at least one, while their input fits and the block is
    // not full.
    void DecodeGroups()
    {
        const std::uint8_t* in = in_ + inPos_;
        const std::uint8_t* const inEnd = in_ + inEnd_;
        std::uint8_t* const base = out_;
        std::uint8_t* out = out_ + outPos_;
        std::uint8_t* const outLast = out_ + (kFlushAt - 1);
        const unsigned ring = ringAtStart_;
        while (static_cast<std::size_t>(inEnd - in) >= kGroupInput && out <= outLast) {
            // As many groups as fit whatever they hold.
            std::size_t groups = std::min(static_cast<std::size_t>(inEnd - in) / kGroupInput,
                                          static_cast<std::size_t>(outLast - out) / kGroupOutput + 1);
            do {
                unsigned flags = *in++;
                if (flags == 0xFF) {
                    // Eight literals, as data that does not compress stores itself.
                    std::memcpy(out, in, 8);
                    in += 8;
                    out += 8;
                    continue;
                }
                // The bit above the eight ends the group: no count to keep.
                for (flags |= 0x100; flags != 1; flags >>= 1) {
                    if (flags & 1) {
                        *out++ = *in++;
                    } else {
                        out = CopyMatch(out, in, ring + static_cast<unsigned>(out - base));
                        in += 2;
                    }
                }
            } while (--groups != 0);
        }
        inPos_ = static_cast<std::size_t>(in - in_);
        outPos_ = static_cast<std::size_t>(out - base);
    }

    // The last, possibly cut, group: fewer than kGroupInput bytes remain.
    void DecodeTail()
    {
        const std::uint8_t* in = in_ + inPos_;
        const std::uint8_t* end = in_ + inEnd_;
        std::uint8_t* const base = out_;
        std::uint8_t* out = out_ + outPos_;
        while (in < end) {
            unsigned flags = *in++;
            for (int item = 0; item < 8; ++item, flags >>= 1) {
                if (flags & 1) {
                    if (end - in < 1) break;
                    *out++ = *in++;
                } else {
                    if (end - in < 2) {
                        in = end;
                        break;
                    }
                    out = CopyMatch(out, in, ringAtStart_ + static_cast<unsigned>(out - base));
                    in += 2;
                }
            }
        }
        inPos_ = inEnd_;
        outPos_ = static_cast<std::size_t>(out - base);
    }

    szdd::Reader& input_;
    szdd::Writer& output_;
    Blocks& blocks_;
    std::uint8_t* const in_;
    std::uint8_t* out_;  // the output block written into
    int current_ = 0;    // its index in blocks_.out
    std::size_t inPos_ = 0;
    std::size_t inEnd_ = 0;
    std::size_t outPos_ = kWindow;
    // The window position of out_[0]: the one of the first write, kWindow
    // bytes before it.
    unsigned ringAtStart_ = kFirstWrite - static_cast<unsigned>(kWindow);
    std::uint64_t written_ = 0;
    bool ended_ = false;
    bool readFailed_ = false;
};

}  // namespace

bool szdd::ParseHeader(const std::uint8_t* bytes, std::size_t size, Header* header)
{
    if (size < kHeaderSize || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
    header->mode = bytes[8];
    header->lastChar = bytes[9];
    header->length = static_cast<std::uint32_t>(bytes[10]) | static_cast<std::uint32_t>(bytes[11]) << 8 |
                     static_cast<std::uint32_t>(bytes[12]) << 16 | static_cast<std::uint32_t>(bytes[13]) << 24;
    return true;
}

szdd::Result szdd::Expand(Reader& input, Writer& output)
{
    Decoder decoder(input, output, ThreadBlocks());
    return decoder.Run();
}
