// The status line of a watched terminal: what it shows, how often it is
// redrawn and that it is erased at the end; the clock is the test's.
#include "app/progress_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Screen {
    long long now = 0;
    std::vector<std::string> draws;
    CProgressLine Line(int width = 80)
    {
        return CProgressLine(width, [this](const std::string& text) { draws.push_back(text); },
                             [this] { return now; });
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
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string shown = ProgressText("Win", 1, row.bytes, row.name, row.width);
        EXPECT_EQ(shown, row.shown);
        EXPECT_LT(shown.size(), static_cast<size_t>(row.width));
    }
}

}  // namespace
