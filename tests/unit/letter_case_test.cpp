// Names as Windows matches them, letter case aside: an installed file or
// folder spelt otherwise than in the update is that file or folder. The
// same cases run on both backends.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "copy_tree_fixture.h"
#include "engine/post_update.h"
#include "scenario.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Every file below root by its path as the file system spells it.
Files FilesBelow(const std::string& root)
{
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(root).generic_string()] = test::ReadFile(entry.path().string());
    return files;
}

struct TreeCase {
    const char* what;
    Files update;
    Files installed;
    BOOL keepExisting;
    Files expected;
};

using LetterCaseTreeTest = CopyTreeFixture;

TEST_F(LetterCaseTreeTest, AnInstalledNameInAnotherCaseIsTheSameFile)
{
    const TreeCase cases[] = {
        {"keep-existing mode keeps the installed file", {{"COLORS.SET", "new"}}, {{"colors.set", "old"}}, TRUE,
         {{"colors.set", "old"}}},
        {"a file is replaced under its installed name", {{"SETUP.TXT", "new"}}, {{"setup.txt", "old"}}, FALSE,
         {{"setup.txt", "new"}}},
        {"an expanded name meets the installed file", {{"SETUP.EX_", test::Szdd("new", 'E')}},
         {{"setup.exe", "old"}}, FALSE, {{"setup.exe", "new"}}},
        {"a folder in another case receives the files",
         {{"SUB/A.TXT", "new"}, {"SUB/B.TXT", "added"}},
         {{"sub/a.txt", "old"}},
         FALSE,
         {{"sub/a.txt", "new"}, {"sub/B.TXT", "added"}}},
        {"a new file takes the update's name", {{"New.Txt", "new"}}, {{"other.txt", "old"}}, FALSE,
         {{"New.Txt", "new"}, {"other.txt", "old"}}},
    };
    int number = 0;
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Folders of each case's own, as an installation is laid out
        // before the program starts.
        std::string update = source + "/" + std::to_string(number);
        std::string installed = target + std::to_string(number++);
        for (const auto& file : c.update) Put(update.substr(source.size() + 1) + "/" + file.first, file.second);
        for (const auto& file : c.installed) {
            fs::create_directories(fs::path(installed + "/" + file.first).parent_path());
            test::WriteFile(installed + "/" + file.first, file.second);
        }

        CopyTree(update.c_str(), installed.c_str(), c.keepExisting);

        EXPECT_FALSE(g_bAbort);
        EXPECT_EQ(FilesBelow(installed), c.expected);
    }
    EXPECT_TRUE(capture.Messages().empty());
}

// The update's folders, the configuration file, the segment-terminator
// files and the retired libraries, each spelt otherwise than the program
// names them.
TEST(LetterCaseScenario, EveryNameTheProgramUsesIsFoundInAnyCase)
{
    test::Scenario s;
    std::string win = s.Own("win.txt");
    s.Update("kestrune/RVT/task.txt", "task");
    s.Update("kestrune/rvs/COLORS.SET", "new colors");
    s.Update("win/" + win, "windows file");
    s.Update("seg_term.ini", "[Terminator1]\r\nPIPE=|\r\n[Terminator2]\r\nPIPE=2\r\n[Terminator3]\r\nPIPE=3\r\n");
    s.Install("SYSTEM/seg_term.ini", "[Terminator1]\r\nTAB=t\r\n");
    s.Install("package/kestrune.exe", "executable");
    s.Install("settings/colors.set", "old colors");
    s.Install("CODE/VELKDLL.DLL", "old");
    s.Install("CODE/velkd32.DLL", "old");
    s.Windows("RVASYNC.INI", "[kestrune]\r\nSYSTEM=" + s.Path("app/package") + "\r\ntask=" + s.Path("app/task") +
                                 "\r\nsettings=" + s.Path("app/settings") + "\r\n");

    EXPECT_EQ(s.Run(), 1u);

    EXPECT_TRUE(s.messages.Messages().empty());
    Files installed = FilesBelow(s.install);
    EXPECT_EQ(installed["CODE/Kestrune.exe"], "executable");
    EXPECT_EQ(installed["task/task.txt"], "task");
    EXPECT_EQ(installed["settings/colors.set"], "old colors");
    EXPECT_EQ(installed.count("settings/COLORS.SET"), 0u);
    EXPECT_EQ(installed.count("CODE/VELKDLL.DLL"), 0u);
    EXPECT_EQ(installed.count("CODE/velkd32.DLL"), 0u);
    EXPECT_NE(installed["SYSTEM/seg_term.ini"].find("PIPE=|"), std::string::npos);
    EXPECT_EQ(installed.count("SYSTEM/SEG_TERM.INI"), 0u);
    EXPECT_EQ(test::ReadFile(s.windowsDir + "/" + win), "windows file");
}

}  // namespace
