// SZDD, the container LZ32 expands: the 8-byte magic, the compression mode
// ('A', LZSS with a 4096-byte window), the last character of the original
// name, the expanded length (32 bits, little-endian), then the stream.
//
// The decoder reads and writes through the small interfaces below, so it
// runs on byte buffers as well as on files. Its memory does not grow with
// the size of the stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace szdd {

constexpr std::size_t kHeaderSize = 14;
constexpr std::uint8_t kModeLzss = 'A';

struct Header {
    std::uint8_t mode;
    std::uint8_t lastChar;  // the character the trailing '_' stands for; 0 for none
    std::uint32_t length;   // the expanded size the compressor recorded
};

// True when the first `size` bytes hold a whole header with the SZDD magic
// (any mode); fills `header`.
bool ParseHeader(const std::uint8_t* bytes, std::size_t size, Header* header);

class Reader {
public:
    // Up to `size` bytes: the count, 0 at the end of the input, -1 on failure.
    virtual long Read(std::uint8_t* buffer, std::size_t size) = 0;

protected:
    ~Reader() = default;
};

class Writer {
public:
    // All `size` bytes, or false.
    virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
    // True for a writer that may still be writing a block when Write
    // returns: the decoder then leaves each block untouched until the next
    // call of Write has returned (the last one, until the same thread
    // expands again).
    virtual bool KeepsBlocks() const { return false; }

protected:
    ~Writer() = default;
};

enum class Status { ok, readFailed, writeFailed };

struct Result {
    Status status;
    std::uint64_t written;  // bytes handed to the writer
};

// Expands the LZSS stream that follows the header until the input ends. An
// item cut off by the end of the input (a match with one of its two bytes)
// is dropped, as LZ32 does; the length field is not consulted.
Result Expand(Reader& input, Writer& output);

}  // namespace szdd
