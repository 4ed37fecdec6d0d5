// SZDD mode 'A': a flag byte announces 8 items, low bit first; a set bit is
// a literal byte, a clear bit a 2-byte match (window position: 8 low bits in
// the first byte, 4 high bits in the second's high nibble; length: the low
// nibble + 3). The window holds 4096 bytes, starts filled with spaces and is
// first written at 0xFF0.
//
// The output buffer doubles as the window: the 4096 bytes before the write
// position are the window's contents, so a match is a copy from a fixed
// distance back. While a whole group's input (17 bytes) and output (144
// bytes) fit, items are decoded without bounds checks.
#include "szdd.h"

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
constexpr std::size_t kOutputBlock = 64 * 1024;

// A thread's blocks, kept from one expansion to the next: a tree of small
// files would otherwise have the allocator give back and take again its
// memory, and the kernel zero it, for every file.
struct Blocks {
    std::unique_ptr<std::uint8_t[]> in{new std::uint8_t[kInputBlock]};
    std::unique_ptr<std::uint8_t[]> out{new std::uint8_t[kWindow + kOutputBlock]};
};

Blocks& ThreadBlocks()
{
    thread_local Blocks blocks;
    return blocks;
}

class Decoder {
public:
    Decoder(szdd::Reader& input, szdd::Writer& output, Blocks& blocks)
        : input_(input), output_(output), in_(blocks.in), out_(blocks.out)
    {
        std::memset(out_.get(), ' ', kWindow);
    }

    szdd::Result Run()
    {
        while (Refill() >= kGroupInput) {
            if (outPos_ > kWindow + kOutputBlock - kGroupOutput && !Flush()) return Failed(szdd::Status::writeFailed);
            DecodeGroup();
        }
        if (readFailed_) return Failed(szdd::Status::readFailed);
        if (outPos_ > kWindow + kOutputBlock - kGroupOutput && !Flush()) return Failed(szdd::Status::writeFailed);
        DecodeTail();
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
        std::memmove(in_.get(), in_.get() + inPos_, available);
        inPos_ = 0;
        inEnd_ = available;
        while (inEnd_ < kGroupInput && !ended_) {
            long count = input_.Read(in_.get() + inEnd_, kInputBlock - inEnd_);
            if (count <= 0) {
                ended_ = true;
                readFailed_ = count < 0;
            } else {
                inEnd_ += static_cast<std::size_t>(count);
            }
        }
        return inEnd_ - inPos_;
    }

    // Writes out what was decoded and keeps the last kWindow bytes as the window.
    bool Flush()
    {
        std::size_t pending = outPos_ - kWindow;
        if (pending == 0) return true;
        if (!output_.Write(out_.get() + kWindow, pending)) return false;
        written_ += pending;
        std::memmove(out_.get(), out_.get() + outPos_ - kWindow, kWindow);
        outPos_ = kWindow;
        return true;
    }

    // One match at `at`: the window position it names lies `distance` bytes
    // behind the write position (4096 when it names the write position
    // itself, which still holds the byte from a window ago).
    std::uint8_t* CopyMatch(std::uint8_t* at, const std::uint8_t* code)
    {
        unsigned position = code[0] | ((code[1] & 0xF0u) << 4);
        std::size_t length = (code[1] & 0x0Fu) + 3;
        std::size_t distance = ((ring_ - position - 1) & (kWindow - 1)) + 1;
        const std::uint8_t* from = at - distance;
        if (distance >= kMaxMatch) {
            std::memcpy(at, from, kMaxMatch);
        } else {
            for (std::size_t i = 0; i < length; ++i) at[i] = from[i];
        }
        ring_ += static_cast<unsigned>(length);
        return at + length;
    }

    void DecodeGroup()
    {
        const std::uint8_t* in = in_.get() + inPos_;
        std::uint8_t* out = out_.get() + outPos_;
        unsigned flags = *in++;
        if (flags == 0xFF) {
            // Eight literals, as data that does not compress stores itself.
            std::memcpy(out, in, 8);
            in += 8;
            out += 8;
            ring_ += 8;
        } else {
            for (int item = 0; item < 8; ++item, flags >>= 1) {
                if (flags & 1) {
                    *out++ = *in++;
                    ++ring_;
                } else {
                    out = CopyMatch(out, in);
                    in += 2;
                }
            }
        }
        inPos_ = static_cast<std::size_t>(in - in_.get());
        outPos_ = static_cast<std::size_t>(out - out_.get());
    }

    // The last, possibly cut, group: fewer than kGroupInput bytes remain.
    void DecodeTail()
    {
        const std::uint8_t* in = in_.get() + inPos_;
        const std::uint8_t* end = in_.get() + inEnd_;
        std::uint8_t* out = out_.get() + outPos_;
        while (in < end) {
            unsigned flags = *in++;
            for (int item = 0; item < 8; ++item, flags >>= 1) {
                if (flags & 1) {
                    if (end - in < 1) break;
                    *out++ = *in++;
                    ++ring_;
                } else {
                    if (end - in < 2) {
                        in = end;
                        break;
                    }
                    out = CopyMatch(out, in);
                    in += 2;
                }
            }
        }
        inPos_ = inEnd_;
        outPos_ = static_cast<std::size_t>(out - out_.get());
    }

    szdd::Reader& input_;
    szdd::Writer& output_;
    std::unique_ptr<std::uint8_t[]>& in_;
    std::unique_ptr<std::uint8_t[]>& out_;
    std::size_t inPos_ = 0;
    std::size_t inEnd_ = 0;
    std::size_t outPos_ = kWindow;
    unsigned ring_ = kFirstWrite;  // window position of the next byte; only its low 12 bits count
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
