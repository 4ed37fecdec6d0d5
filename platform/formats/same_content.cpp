/*
 * Walks two inputs side by side and stops at the first difference. SameBytes reads `expected`
 * itself and hands each block to a Comparer, while ExpandsTo has the decoder write into one. Each
 * block handed over draws equally many bytes from `actual`, so the check for its end after the
 * last one catches a longer file.
 */
#include "same_content.h"

#include <cstring>
#include <memory>

namespace {

constexpr std::size_t kBlock = 64 * 1024;

// Exactly `size` bytes, unless the input ends or fails first.
long ReadFull(szdd::Reader& reader, std::uint8_t* buffer, std::size_t size)
{
    std::size_t got = 0;
    // Read may return less than asked before the end, and Comparer would take such a short count
    // for a difference.
    while (got < size) {
        long count = reader.Read(buffer + got, size - got);
        if (count < 0) return -1;
        if (count == 0) break;
        got += static_cast<std::size_t>(count);
    }
    return static_cast<long>(got);
}

bool AtEnd(szdd::Reader& reader)
{
    std::uint8_t byte;
    // A failed read gives -1, so it counts as a mismatch, not as the end.
    return reader.Read(&byte, 1) == 0;
}

// Each block written is compared with as many bytes of `actual`.
class Comparer : public szdd::Writer {
public:
    explicit Comparer(szdd::Reader& actual) : m_actual(actual), m_block(new std::uint8_t[kBlock]) {}
    bool Write(const std::uint8_t* data, std::size_t size) override
    {
        while (size > 0) {
            std::size_t part = size < kBlock ? size : kBlock;
            if (ReadFull(m_actual, m_block.get(), part) != static_cast<long>(part)) return false;
            if (std::memcmp(data, m_block.get(), part) != 0) return false;
            data += part;
            size -= part;
        }
        return true;
    }

private:
    szdd::Reader& m_actual;
    std::unique_ptr<std::uint8_t[]> m_block;
};

}  // namespace

bool same_content::SameBytes(szdd::Reader& expected, szdd::Reader& actual)
{
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[kBlock]);
    Comparer comparer(actual);
    for (;;) {
        long count = ReadFull(expected, block.get(), kBlock);
        if (count < 0) return false;
        if (count == 0) return AtEnd(actual);
        if (!comparer.Write(block.get(), static_cast<std::size_t>(count))) return false;
    }
}

bool same_content::ExpandsTo(szdd::Reader& stream, szdd::Reader& actual)
{
    Comparer comparer(actual);
    szdd::Result result = szdd::Expand(stream, comparer);
    // A mismatch makes the comparer's Write return false, which Expand reports as writeFailed.
    return result.status == szdd::Status::ok && AtEnd(actual);
}
