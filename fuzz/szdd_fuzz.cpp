// libFuzzer target: the SZDD decoder on any stream, read in pieces of 1 to
// 31 bytes or whole blocks as the first byte chooses, the rest of the input
// repeated 1 to 32 times as the second byte chooses (so that the output
// passes the decoder's 64 KiB blocks), once through a writer that takes each
// block at once and once through one that reads each block only at the next
// call, as a writer on another thread may: both must get the same bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/formats/szdd.h"
#include "tests/support/lagging_writer.h"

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

class CollectingWriter : public szdd::Writer {
public:
    bool Write(const std::uint8_t* data, std::size_t size) override
    {
        text.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    std::string text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    std::size_t piece = (data[0] & 0x80) ? 65536 : (data[0] % 31) + 1;
    std::string stream;
    for (int i = 0; i <= data[1] % 32; ++i) stream.append(reinterpret_cast<const char*>(data + 2), size - 2);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
    PieceReader reader(bytes, stream.size(), piece);
    CollectingWriter writer;
    szdd::Result result = szdd::Expand(reader, writer);
    // Every item yields at most 18 bytes from at least 1 byte of input.
    if (result.written > 18 * stream.size() || result.written != writer.text.size()) __builtin_trap();
    PieceReader again(bytes, stream.size(), piece);
    test::LaggingWriter lagging;
    szdd::Expand(again, lagging);
    lagging.Finish();
    if (lagging.text != writer.text) __builtin_trap();
    return 0;
}
