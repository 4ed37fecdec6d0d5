// Expansion speed of SZDD files (given on the command line after the
// benchmark options): our decoder and libmspack's, each reading the file
// (from the page cache) and discarding the output. Rates are in expanded
// bytes per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <mspack.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/formats/szdd.h"

namespace {

// Reads through pread at its own offset, so the descriptor's file position is neither used nor
// moved. The descriptor is borrowed: whoever opened it closes it.
class FileReader : public szdd::Reader {
public:
    FileReader(int fd, off_t offset) : fd_(fd), offset_(offset) {}
    long Read(std::uint8_t* buffer, std::size_t size) override
    {
        ssize_t count = pread(fd_, buffer, size, offset_);
        // A short read advances by what arrived, so the next call resumes there; 0 at the end of
        // the file leaves the offset alone.
        if (count > 0) offset_ += count;
        return count < 0 ? -1 : static_cast<long>(count);
    }

private:
    int fd_;
    off_t offset_;
};

// Drops the data but counts it, which gives Ours the expanded size for its rate.
class Discard : public szdd::Writer {
public:
    bool Write(const std::uint8_t*, std::size_t size) override
    {
        bytes += size;
        return true;
    }
    std::uint64_t bytes = 0;
};

// Opening and closing the file fall inside the timed loop, as they do in Libmspack. The header is
// skipped, not parsed: the reader starts at kHeaderSize.
void Ours(benchmark::State& state, const std::string& path)
{
    std::uint64_t total = 0;
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) {
            state.SkipWithError("cannot open the file");
            return;
        }
        FileReader reader(fd, szdd::kHeaderSize);
        Discard output;
        szdd::Result result = szdd::Expand(reader, output);
        close(fd);
        if (result.status != szdd::Status::ok) state.SkipWithError("expansion failed");
        total += output.bytes;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

void Libmspack(benchmark::State& state, const std::string& path)
{
    // One decompressor serves all iterations, so creating it is not timed; nullptr selects
    // libmspack's default file routines.
    msszdd_decompressor* decompressor = mspack_create_szdd_decompressor(nullptr);
    std::uint64_t total = 0;
    for (auto _ : state) {
        msszddd_header* header = decompressor->open(decompressor, path.c_str());
        if (!header) {
            state.SkipWithError("libmspack cannot open the file");
            // Leaves the loop instead of returning, so that the decompressor is still destroyed.
            break;
        }
        // The size is the one the header declares, not a count of bytes written as in Ours.
        total += static_cast<std::uint64_t>(header->length);
        if (decompressor->extract(decompressor, header, "/dev/null") != MSPACK_ERR_OK)
            state.SkipWithError("libmspack failed");
        decompressor->close(decompressor, header);
    }
    mspack_destroy_szdd_decompressor(decompressor);
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

}  // namespace

int main(int argc, char** argv)
{
    // Takes the options it recognises out of argv, so what remains after argv[0] is read as files.
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: szdd_bench [benchmark options] FILE.SZDD...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        std::string path = argv[i];
        // Without a slash, npos + 1 wraps to 0 and the whole path is the name; "a/b.ex_" gives
        // "b.ex_".
        std::string name = path.substr(path.find_last_of('/') + 1);
        // The benchmark runs only after this loop, so it keeps its own copy of path.
        benchmark::RegisterBenchmark(("ours/" + name).c_str(), Ours, path)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("libmspack/" + name).c_str(), Libmspack, path)->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
