// libFuzzer target: the SZDD decoder on any stream, read in pieces of 1 to
// 31 bytes or whole blocks as the first byte chooses.
#include <cstdint>
#include <cstring>

#include "platform/formats/szdd.h"

namespace {

class PieceReader : public szdd::Reader {
public:
    PieceReader(const std::uint8_t* data, std::size_t size, std::size_t piece)
        : data_(data), size_(size), piece_(piece)
    {
    }
    long Read(std::uint8_t* buffer, std::size_t size) override
    {
        std::size_t count = size < size_ - at_ ? size : size_ - at_;
        if (count > piece_) count = piece_;
        std::memcpy(buffer, data_ + at_, count);
        at_ += count;
        return static_cast<long>(count);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

class CountingWriter : public szdd::Writer {
public:
    bool Write(const std::uint8_t*, std::size_t size) override
    {
        total += size;
        return true;
    }
    std::uint64_t total = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    std::size_t piece = (data[0] & 0x80) ? 65536 : (data[0] % 31) + 1;
    PieceReader reader(data + 1, size - 1, piece);
    CountingWriter writer;
    szdd::Result result = szdd::Expand(reader, writer);
    // Every item yields at most 18 bytes from at least 1 byte of input.
    if (result.written > 18 * size) __builtin_trap();
    return 0;
}
