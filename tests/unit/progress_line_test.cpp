// The status line of a watched terminal: what it shows, how often it is
// redrawn and that it is erased at the end; the clock is the test's.
#include "app/progress_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Screen {
    long long now = 0;
    int width = 80;
    unsigned long long written = 0;  // by the copies, as the backend counts
    std::vector<std::string> draws;
    CProgressLine Line(int columns = 80)
    {
        width = columns;
        return CProgressLine([this] { return width; }, [this](const std::string& text) { draws.push_back(text); },
                             [this] { return now; }, [this] { return written; });
    }
};

StageTally Copied(unsigned long long files, unsigned long long bytes)
{
    StageTally tally;
    tally.filesCopied = files;
    tally.bytesWritten = bytes;
    return tally;
}

TEST(ProgressLine, RedrawnAtMostTenTimesASecond)
{
    Screen screen;
    CProgressLine line = screen.Line();
    line.OnStageBegin("Windows tree");
    for (int i = 0; i < 1000; ++i) {
        screen.now = i;  // a file a millisecond for one second
        line.OnFileBegin("Windows tree", "C:\\UPD\\Win\\f.txt", Copied(static_cast<unsigned long long>(i), 0));
    }
    EXPECT_EQ(screen.draws.size(), 10u);
    EXPECT_EQ(screen.draws[0], "Windows tree: 0 files, 0 bytes");
    EXPECT_EQ(screen.draws[1], "Windows tree: 100 files, 0 bytes  C:\\UPD\\Win\\f.txt");
}

TEST(ProgressLine, CountsRunOnAcrossStagesAndTheLineIsErasedOnce)
{
    Screen screen;
    CProgressLine line = screen.Line();
    line.Erase();
    EXPECT_TRUE(screen.draws.empty()) << "nothing to erase before the first draw";

    line.OnStageBegin("Kestrune refresh");
    line.OnStageEnd("Kestrune refresh", Copied(3, 300), TRUE);
    screen.now = 500;
    line.OnStageBegin("Windows tree");
    screen.now = 1000;
    line.OnFileBegin("Windows tree", "C:\\windows\\a.dll", Copied(2, 20000));
    line.Erase();
    line.Erase();
    const std::vector<std::string> expected = {
        "Kestrune refresh: 0 files, 0 bytes",
        "Windows tree: 3 files, 300 bytes",
        "Windows tree: 5 files, 19.8 KiB  C:\\windows\\a.dll",
        "",
    };
    EXPECT_EQ(screen.draws, expected);
}

// A large file moves the line while it is copied: each refresh at least a
// quarter second after the last draw shows the bytes written of it so far,
// and no more often.
TEST(ProgressLine, ALargeFileIsSeenMovingWhileItIsCopied)
{
    Screen screen;
    CProgressLine line = screen.Line();
    line.OnStageBegin("Windows tree");
    line.OnFileBegin("Windows tree", "C:\\w\\big.bin", Copied(0, 0));
    for (int tick = 1; tick <= 20; ++tick) {  // the main window's ticks, 100 ms apart
        screen.now = tick * 100;
        screen.written = static_cast<unsigned long long>(tick) * 64 * 1024 * 1024;
        line.Refresh();
    }
    const std::vector<std::string> expected = {
        "Windows tree: 0 files, 0 bytes",
        "Windows tree: 0 files, 192.0 MiB  C:\\w\\big.bin",
        "Windows tree: 0 files, 384.0 MiB  C:\\w\\big.bin",
        "Windows tree: 0 files, 576.0 MiB  C:\\w\\big.bin",
        "Windows tree: 0 files, 768.0 MiB  C:\\w\\big.bin",
        "Windows tree: 0 files, 960.0 MiB  C:\\w\\big.bin",
        "Windows tree: 0 files, 1.1 GiB  C:\\w\\big.bin",
    };
    EXPECT_EQ(screen.draws, expected);
}

// A stage that begins right after a draw is named at once, not when the
// next file comes; the width is read again at each draw.
TEST(ProgressLine, ANewStageIsNamedAtOnceAndANewWidthFollowed)
{
    Screen screen;
    CProgressLine line = screen.Line();
    line.OnStageBegin("Kestrune refresh");
    screen.now = 10;
    line.OnStageEnd("Kestrune refresh", Copied(1, 10), TRUE);
    line.OnStageBegin("Morivant refresh");
    screen.width = 12;
    screen.now = 400;
    line.Refresh();
    ASSERT_EQ(screen.draws.size(), 3u);
    EXPECT_EQ(screen.draws[1], "Morivant refresh: 1 file, 10 bytes");
    EXPECT_EQ(screen.draws[2], "Morivant re");
}

TEST(ProgressLine, TheNameIsCutAtItsStartToFitAndShownHarmlessly)
{
    const struct {
        const char* name;
        unsigned long long bytes;
        int width;
        const char* shown;
    } rows[] = {
        {"C:\\a\\b.txt", 0, 40, "Win: 1 file, 0 bytes  C:\\a\\b.txt"},
        {"C:\\a\\very\\long\\folder\\name.txt", 0, 40, "Win: 1 file, 0 bytes  ...older\\name.txt"},
        {"C:\\x\x1b[2J.txt", 1, 80, "Win: 1 file, 1 byte  C:\\x\\x1b[2J.txt"},
        {"C:\\a\\b.txt", 3 * 1024 * 1024, 80, "Win: 1 file, 3.0 MiB  C:\\a\\b.txt"},
        {"C:\\a\\b.txt", 0, 22, "Win: 1 file, 0 bytes"},
        {"C:\\a\\b.txt", 0, 10, "Win: 1 fi"},
        // Cut between the characters of UTF-8, each one column.
        {"C:\\d\xc3\xa9j\xc3\xa0\\\xc3\xa9t\xc3\xa9\\fichier.txt", 0, 40,
         "Win: 1 file, 0 bytes  ...t\xc3\xa9\\fichier.txt"},
        {"C:\\\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"
         "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac",
         0, 31,
         "Win: 1 file, 0 bytes  ...\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string shown = ProgressText("Win", 1, row.bytes, row.name, row.width);
        EXPECT_EQ(shown, row.shown);
        std::size_t columns = 0;
        for (unsigned char ch : shown) columns += (ch & 0xC0) != 0x80;
        EXPECT_LT(columns, static_cast<size_t>(row.width));
    }
}

}  // namespace
