// A writer of the SZDD decoder's output that keeps its blocks: it reads each
// block only at the next call of Write, or at Finish after the expansion, as
// a writer on another thread may, so a block the decoder changed too early
// shows in the text. Used by the decoder's tests and its fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/formats/szdd.h"

namespace test {

class LaggingWriter : public szdd::Writer {
public:
    bool Write(const std::uint8_t* data, std::size_t size) override
    {
        Finish();
        data_ = data;
        size_ = size;
        return true;
    }
    bool KeepsBlocks() const override { return true; }
    void Finish()
    {
        text.append(reinterpret_cast<const char*>(data_), size_);
        size_ = 0;
    }
    std::string text;

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace test
