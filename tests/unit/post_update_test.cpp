// The post-update stages run on prepared folders, as the worker runs them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/post_update.h"
#include "engine/report.h"
#include "platform/files.h"
#include "platform/start_directory.h"
#include "platform/sys.h"
#include "scenario.h"

namespace {

using test::Exists;
using test::ReadFile;
using Messages = std::vector<std::string>;

// Compared as whole strings, so any change of wording in the program shows up here.
const char kKestruneMessage[] = "Kestrune rvasync.ini file is missing or not properly configured";
const char kMorivantMessage[] = "Morivant MORIVANT.ini file is missing or not properly configured";

// Changes ASCII letters only and leaves separators and digits alone, which is enough for the paths
// it is given.
std::string Upper(std::string text)
{
    for (char& ch : text)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return text;
}

// Prepares an update folder, an installation and the Windows folders through the scenario, then
// runs all stages in one call. Run gives 1 when the sequence got to its end and 0 when a stage
// stopped it.
class ScenarioTest : public ::testing::Test {
protected:
    test::Scenario s;

    void SetUp() override
    {
        // Both retired libraries are put in place for each test. Their deletion is the last stage,
        // so whether they are gone tells if the sequence ran to the end.
        s.Install("CODE/Velkdll.dll", "old");
        s.Install("CODE/VelkD32.dll", "old");
        // Parents of the packages' tree targets.
        std::filesystem::create_directories(s.Path("k"));
        std::filesystem::create_directories(s.Path("m"));
    }
    bool RetiredLibrariesDeleted()
    {
        // The two must share one fate; the comparison fails the test when just one of them was
        // deleted.
        bool first = !Exists(s.install + "/CODE/Velkdll.dll");
        bool second = !Exists(s.install + "/CODE/VelkD32.dll");
        EXPECT_EQ(first, second);
        return first && second;
    }
    // A Kestrune package whose executable lives in its own directory and
    // whose trees go below the scenario's folder.
    void KestruneConfigured(const std::string& extra = "")
    {
        // Install puts the file below the installation folder, app, so this is the same directory
        // that SYSTEM names in the configuration file.
        s.Install("kestrune/Kestrune.exe", "kestrune executable");
        s.Windows("rvasync.ini", "[kestrune]\r\nSYSTEM=" + s.Path("app/kestrune") + "\r\ntask=" + s.Path("k/task") +
                                     "\r\nscript=" + s.Path("k/script") + "\r\nsettings=" + s.Path("k/settings") +
                                     "\r\n" + extra);
    }
};

TEST_F(ScenarioTest, AnUpdateWithNothingStillDeletesTheRetiredLibraries)
{
    EXPECT_EQ(s.Run(), 1u);
    EXPECT_TRUE(s.messages.Messages().empty()) << "no configuration file is read";
    EXPECT_TRUE(RetiredLibrariesDeleted());
    EXPECT_FALSE(Exists(s.install + "/SYSTEM/SEG_TERM.INI"));
}

// The deletions' results are not checked: what cannot be deleted stays, and
// the update has still completed.
TEST_F(ScenarioTest, ARetiredLibraryThatIsReadOnlyOrADirectoryIsLeftAsItIs)
{
    // One library is made read-only. The other is removed to make room for a directory of the same
    // name, which a file deletion cannot remove either.
    test::MakeReadOnly(s.install + "/CODE/Velkdll.dll");
    std::filesystem::remove(s.install + "/CODE/VelkD32.dll");
    s.Install("CODE/VelkD32.dll/inside.txt", "a directory of that name");
    EXPECT_EQ(s.Run(), 1u);
    EXPECT_TRUE(s.messages.Messages().empty());
    EXPECT_EQ(ReadFile(s.install + "/CODE/Velkdll.dll"), "old");
    EXPECT_TRUE(test::IsReadOnly(s.install + "/CODE/Velkdll.dll"));
    EXPECT_EQ(ReadFile(s.install + "/CODE/VelkD32.dll/inside.txt"), "a directory of that name");
}

TEST_F(ScenarioTest, KestruneWithoutItsConfigurationFileEndsTheSequence)
{
    // Something is prepared for each later stage as well: the other package, the terminator file
    // and the Windows tree. Each of the checks below then shows that its stage was not reached.
    s.Update("Kestrune/rvt/t.txt", "task");
    s.Update("Morivant/rvt/m.txt", "task");
    s.Windows("MORIVANT.ini", "[Morivant]\r\nSYSTEM=" + s.install + "\\CODE\r\ntask=" + s.Path("m/task") + "\r\n");
    s.Update("SEG_TERM.INI", "[Terminator1]\r\nA=1\r\n");
    std::string own = s.Own("win.txt");
    s.Update("Win/" + own, "win");

    EXPECT_EQ(s.Run(), 0u);

    // One message, though Morivant is fully configured: the sequence stops at the first package
    // and does not go on to the second.
    EXPECT_EQ(s.messages.Messages(), Messages{kKestruneMessage});
    EXPECT_FALSE(Exists(s.Path("m/task/m.txt")));
    EXPECT_FALSE(Exists(s.install + "/SYSTEM/SEG_TERM.INI"));
    EXPECT_FALSE(Exists(s.windowsDir + "/" + own));
    EXPECT_FALSE(RetiredLibrariesDeleted());
}

TEST_F(ScenarioTest, AnEmptyPackageDirectoryCountsAsPresent)
{
    // There is no tree in the package, just a file beside where they would be. The directory
    // itself is enough for the configuration file to be required.
    s.Update("Morivant/.keep", "");
    EXPECT_EQ(s.Run(), 0u);
    EXPECT_EQ(s.messages.Messages(), Messages{kMorivantMessage});
}

TEST_F(ScenarioTest, TheExecutableIsNotCopiedOntoItselfWhateverTheSpelling)
{
    // The code directory in other letter case without its final backslash,
    // and the same directory by another path.
    for (std::string systemValue : {Upper(s.install) + "\\code", s.install + "\\CODE\\..\\CODE"}) {
        SCOPED_TRACE(systemValue);
        // Written anew for each spelling, so damage done in the first round cannot pass for a
        // result of the second.
        s.Install("CODE/Kestrune.exe", "the installed executable");
        s.Update("Kestrune/rvt/t.txt", "task");
        s.Windows("rvasync.ini", "[kestrune]\r\nSYSTEM=" + systemValue + "\r\ntask=" + s.Path("k/task") + "\r\n");
        EXPECT_EQ(s.Run(), 1u);
        EXPECT_EQ(s.messages.Messages(), Messages{});
        EXPECT_EQ(ReadFile(s.install + "/CODE/Kestrune.exe"), "the installed executable");
        EXPECT_EQ(ReadFile(s.Path("k/task/t.txt")), "task");
    }
}

TEST_F(ScenarioTest, TheExecutableIsCopiedFromItsOwnDirectory)
{
    // An older executable is already there and has to be replaced, not kept.
    s.Install("CODE/Kestrune.exe", "old executable");
    s.Update("Kestrune/rvt/t.txt", "task");
    KestruneConfigured();
    EXPECT_EQ(s.Run(), 1u);
    EXPECT_EQ(ReadFile(s.install + "/CODE/Kestrune.exe"), "kestrune executable");
    EXPECT_TRUE(RetiredLibrariesDeleted());
}

TEST_F(ScenarioTest, AnExecutableThatCannotBeCopiedEndsTheSequence)
{
    s.Update("Kestrune/rvt/t.txt", "task");
    // SYSTEM names a folder that does not exist. The task tree is valid, so its absence below
    // shows that the executable is copied before the trees.
    s.Windows("rvasync.ini", "[kestrune]\r\nSYSTEM=" + s.Path("nowhere") + "\r\ntask=" + s.Path("k/task") + "\r\n");
    EXPECT_EQ(s.Run(), 0u);
    Messages messages = s.messages.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // Finding the text at position 0 makes this a test of the beginning; what stands in the
    // brackets is left open.
    EXPECT_EQ(messages[0].rfind("Could not open source file " + s.Path("nowhere") + "\\Kestrune.exe (", 0), 0u)
        << messages[0];
    EXPECT_FALSE(Exists(s.install + "/CODE/Kestrune.exe"));
    EXPECT_FALSE(Exists(s.Path("k/task/t.txt")));
    EXPECT_FALSE(RetiredLibrariesDeleted());
}

TEST_F(ScenarioTest, SettingsAreKeptWhileTaskAndScriptFilesAreOverwritten)
{
    // Each source tree has its own target: rvt goes to task, rvp to script and rvs to settings.
    // The same file name lies in all three, so only the tree decides what happens to it.
    for (const char* tree : {"rvt", "rvp", "rvs"}) s.Update(std::string("Kestrune/") + tree + "/f.txt", "new");
    s.Update("Kestrune/rvs/fresh.txt", "fresh");
    // The step up leaves the installation folder and reaches the k folder beside it, where the
    // configured targets are.
    for (const char* tree : {"task", "script", "settings"}) s.Install(std::string("../k/") + tree + "/f.txt", "old");
    KestruneConfigured();

    EXPECT_EQ(s.Run(), 1u);

    EXPECT_EQ(ReadFile(s.Path("k/task/f.txt")), "new");
    EXPECT_EQ(ReadFile(s.Path("k/script/f.txt")), "new");
    // A settings file that exists is the user's and stays; one that is new is still added.
    EXPECT_EQ(ReadFile(s.Path("k/settings/f.txt")), "old");
    EXPECT_EQ(ReadFile(s.Path("k/settings/fresh.txt")), "fresh");
}

// Relative directories, on the command line and in a configuration file,
// are taken from the start directory, though the tree copies move the
// current one.
TEST_F(ScenarioTest, RelativeDirectoriesAreTakenFromTheStartDirectory)
{
    s.Update("Kestrune/rvt/t.txt", "task");
    s.Update("Kestrune/rvp/p.txt", "script");
    s.Install("kestrune/Kestrune.exe", "kestrune executable");
    // All three values are relative, so each has to be joined to the start directory before use.
    s.Windows("rvasync.ini", "[kestrune]\r\nSYSTEM=app\\kestrune\r\ntask=k\\task\r\nscript=k\\script\r\n");
    std::string root = s.Path("");
    std::string start = std::filesystem::current_path().string();
    ASSERT_TRUE(sys::SetCurrentDirectoryA(root.c_str()));
    // Takes the current directory as the start directory, so it has to follow the move into the
    // scenario's folder.
    startdir::Record();
    // The full paths are kept aside while the run gets relative ones. Files had to be prepared
    // before this point, since the scenario builds their places from these two members.
    std::string update = s.update;
    std::string install = s.install;
    s.update = "update";
    s.install = "app";

    EXPECT_EQ(s.Run(), 1u);

    ASSERT_TRUE(sys::SetCurrentDirectoryA(start.c_str()));
    // The start directory is recorded again after the move back, so that later tests do not
    // resolve names against this scenario's folder.
    startdir::Record();
    s.update = update;
    s.install = install;
    EXPECT_EQ(s.messages.Messages(), Messages{});
    EXPECT_EQ(ReadFile(s.install + "/CODE/Kestrune.exe"), "kestrune executable");
    EXPECT_EQ(ReadFile(s.Path("k/task/t.txt")), "task");
    EXPECT_EQ(ReadFile(s.Path("k/script/p.txt")), "script");
    EXPECT_TRUE(RetiredLibrariesDeleted());
}

// Only the package directory and the executable's source have a limit of
// their own: with a system directory of 239 characters the executable's
// target (257), the retired libraries (256) and the segment-terminator
// file (259) are all used.
TEST_F(ScenarioTest, PathsWithoutALimitOfTheirOwnMayBeLonger)
{
    std::string base = s.Path("");
    // Padded to 239 characters. Adding \CODE\Kestrune.exe, which is 18, gives 257, and
    // \SYSTEM\SEG_TERM.INI, which is 20, gives 259, the longest path that fits in 260 characters
    // with its terminator.
    std::string system = base + std::string(239 - base.size(), 's');
    for (const char* file : {"CODE/Velkdll.dll", "CODE/VelkD32.dll"}) {
        std::filesystem::create_directories(system + "/CODE");
        test::WriteFile(system + "/" + file, "old");
    }
    std::filesystem::create_directories(system + "/SYSTEM");
    // The installed file has no PIPE, so finding it afterwards proves that the longest of the
    // paths was written through.
    test::WriteFile(system + "/SYSTEM/SEG_TERM.INI", "[Terminator1]\r\nTAB=t\r\n");
    s.Update("SEG_TERM.INI", "[Terminator1]\r\nPIPE=|\r\n[Terminator2]\r\nPIPE=2\r\n[Terminator3]\r\nPIPE=3\r\n");
    s.Update("Kestrune/rvt/t.txt", "task");
    KestruneConfigured();
    // Changed only now, because KestruneConfigured puts the executable below the old installation
    // folder, where SYSTEM points.
    s.install = system;

    EXPECT_EQ(s.Run(), 1u);

    EXPECT_EQ(s.messages.Messages(), Messages{});
    EXPECT_EQ(ReadFile(system + "/CODE/Kestrune.exe"), "kestrune executable");
    EXPECT_EQ(ReadFile(s.Path("k/task/t.txt")), "task");
    EXPECT_FALSE(Exists(system + "/CODE/Velkdll.dll"));
    EXPECT_FALSE(Exists(system + "/CODE/VelkD32.dll"));
    EXPECT_NE(ReadFile(system + "/SYSTEM/SEG_TERM.INI").find("PIPE=|"), std::string::npos);
}

TEST_F(ScenarioTest, TrailingBackslashesOnTreeValues)
{
    // One final backslash is removed, a second one stays: the message shows
    // the directory as it reaches the tree copy.
    s.Update("Kestrune/rvt/t.txt", "task");
    s.Update("Kestrune/rvp/p.txt", "script");
    s.Install("kestrune/Kestrune.exe", "exe");
    // The folder above both targets does not exist, so neither can be created, and the message
    // quotes the directory as it was passed on.
    std::string task = s.Path("no/task");
    std::string script = s.Path("no/script");
    // SYSTEM and task end in one backslash and script in two. The message for task therefore shows
    // none, and the one for script shows one.
    s.Windows("rvasync.ini", "[kestrune]\r\nSYSTEM=" + s.Path("app/kestrune") + "\\\r\ntask=" + task +
                                 "\\\r\nscript=" + script + "\\\\\r\n");
    EXPECT_EQ(s.Run(), 1u);
    EXPECT_EQ(s.messages.Messages(), (Messages{"Could not create target directory " + task + ".",
                                               "Could not create target directory " + script + "\\."}));
    EXPECT_TRUE(RetiredLibrariesDeleted()) << "a target that cannot be made does not end the sequence";
}

TEST_F(ScenarioTest, AMissingTreeKeyWithItsSourcePresentIsReportedByName)
{
    s.Update("Kestrune/rvp/p.txt", "script");
    KestruneConfigured();
    // Replaces the file just written by one without tree keys, while the executable stays in
    // place. Only the script source exists, so one message appears, with an empty directory name
    // before its full stop; the other two missing keys go unmentioned.
    s.Windows("rvasync.ini", "[kestrune]\r\nSYSTEM=" + s.Path("app/kestrune") + "\r\n");
    EXPECT_EQ(s.Run(), 1u);
    EXPECT_EQ(s.messages.Messages(), Messages{"Could not create target directory ."});
}

TEST_F(ScenarioTest, ASectionInCapitalsIsFoundByBothReads)
{
    s.Update("Kestrune/rvt/t.txt", "task");
    s.Install("kestrune/Kestrune.exe", "kestrune executable");
    // The section is read once for SYSTEM and again for the trees. The executable proves the first
    // read and the task file the second; the key TASK is in capitals too.
    s.Windows("rvasync.ini",
              "[KESTRUNE]\r\nSYSTEM=" + s.Path("app/kestrune") + "\r\nTASK=" + s.Path("k/task") + "\r\n");
    EXPECT_EQ(s.Run(), 1u);
    EXPECT_TRUE(s.messages.Messages().empty());
    EXPECT_EQ(ReadFile(s.install + "/CODE/Kestrune.exe"), "kestrune executable");
    EXPECT_EQ(ReadFile(s.Path("k/task/t.txt")), "task");
}

TEST_F(ScenarioTest, MorivantHasNoScriptTree)
{
    s.Update("Morivant/rvt/t.txt", "task");
    s.Update("Morivant/rvp/p.txt", "script");
    s.Update("Morivant/rvs/s.txt", "settings");
    // SYSTEM is the code directory itself, so the executable already lies where it belongs and the
    // run is about the trees alone.
    s.Install("CODE/Morivant.exe", "exe");
    s.Windows("MORIVANT.ini", "[Morivant]\r\nSYSTEM=" + s.install + "\\CODE\\\r\ntask=" + s.Path("m/task") +
                                  "\r\nscript=" + s.Path("m/script") + "\r\nsettings=" + s.Path("m/settings") + "\r\n");
    EXPECT_EQ(s.Run(), 1u);
    EXPECT_TRUE(s.messages.Messages().empty());
    EXPECT_EQ(ReadFile(s.Path("m/task/t.txt")), "task");
    EXPECT_EQ(ReadFile(s.Path("m/settings/s.txt")), "settings");
    // Neither the source tree nor the script key has an effect for this package, and no message is
    // given about them.
    EXPECT_FALSE(Exists(s.Path("m/script")));
}

TEST_F(ScenarioTest, AFailedCopyInAPackageTreeEndsTheSequence)
{
    s.Update("Kestrune/rvt/a.txt", "a");
    s.Update("Kestrune/rvp/p.txt", "script");
    KestruneConfigured();
    // A directory with the name of the file to be copied makes that copy fail. Unlike a target
    // directory that cannot be created, a failed file ends the sequence, so the script tree is not
    // reached.
    std::filesystem::create_directories(s.Path("k/task/a.txt"));
    EXPECT_EQ(s.Run(), 0u);
    EXPECT_EQ(s.messages.Messages().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(s.Path("k/task/a.txt")));
    // Still empty: the file was not put inside the directory that stood in its way.
    EXPECT_TRUE(std::filesystem::is_empty(s.Path("k/task/a.txt")));
    EXPECT_FALSE(Exists(s.Path("k/script/p.txt")));
    EXPECT_FALSE(RetiredLibrariesDeleted());
}

TEST_F(ScenarioTest, TheWindowsSystemTreeLandsTwice)
{
    std::string own = s.Own("sys.txt");
    std::string top = s.Own("top.txt");
    s.Update("Win/" + top, "top");
    // Copied once with the whole tree into the Windows folder's own system directory, and once
    // more into the folder Windows reports as its system directory. The file beside it lands only
    // in the first.
    s.Update("Win/system/" + own, "system file");
    EXPECT_EQ(s.Run(), 1u);
    EXPECT_EQ(ReadFile(s.windowsDir + "/" + top), "top");
    EXPECT_EQ(ReadFile(s.windowsDir + "/system/" + own), "system file");
    EXPECT_EQ(ReadFile(s.windowsSystem + "/" + own), "system file");
    EXPECT_TRUE(RetiredLibrariesDeleted());
}

TEST_F(ScenarioTest, AFailedCopyInTheWindowsTreeStopsTheRest)
{
    std::string blocked = s.Own("blocked.txt");
    std::string own = s.Own("sys.txt");
    // A directory takes the place of the top file, so the first of the two copies fails and the
    // second, into the system folder, must not begin.
    std::filesystem::create_directories(s.windowsDir + "/" + blocked);
    s.Update("Win/" + blocked, "cannot land");
    s.Update("Win/system/" + own, "system file");
    EXPECT_EQ(s.Run(), 0u);
    EXPECT_EQ(s.messages.Messages().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(s.windowsDir + "/" + blocked));
    EXPECT_TRUE(std::filesystem::is_empty(s.windowsDir + "/" + blocked));
    EXPECT_FALSE(Exists(s.windowsSystem + "/" + own));
    EXPECT_FALSE(RetiredLibrariesDeleted());
}

// MergeTerminators on its own: the update's file and the installed one.
struct MergeCase {
    const char* name;
    const char* update;     // nullptr: no file
    const char* installed;  // nullptr: no file
    // Expected "Terminator1|Terminator2|Terminator3" values of key A in the
    // installed file afterwards, "-" for "not written".
    const char* expected;
};

// The first key in the update's Terminator1 is the one merged, here A; B is not looked at. Whether
// it is already installed is judged by the installed Terminator1 alone, where NONE counts as
// absent and an empty value as present. Then all three values are written, over old ones too: with
// A=old in Terminator2 and Terminator3 and no A in Terminator1, the result is one|two|NONE.
const MergeCase kMergeCases[] = {
    {"new key written to all three, second key ignored",
     "[Terminator1]\nA=one\nB=bee\n[Terminator2]\nA=two\nB=bee\n[Terminator3]\nA=three\n", "[Terminator1]\nC=c\n",
     "one|two|three"},
    {"installed NONE counts as absent", "[Terminator1]\nA=one\n[Terminator2]\nA=two\n[Terminator3]\nA=three\n",
     "[Terminator1]\nA=NONE\n", "one|two|three"},
    {"installed empty value counts as present", "[Terminator1]\nA=one\n[Terminator2]\nA=two\n[Terminator3]\nA=three\n",
     "[Terminator1]\nA=\n[Terminator2]\nA=old\n", "|old|-"},
    {"missing in the update's Terminator3 writes NONE", "[Terminator1]\nA=one\n[Terminator2]\nA=two\n",
     "[Terminator2]\nA=old\n[Terminator3]\nA=old\n", "one|two|NONE"},
    {"first key named NONE merges nothing", "[Terminator1]\nNONE=x\n[Terminator2]\nNONE=y\n", "", "-|-|-"},
    {"installed file missing is created", "[Terminator1]\nA=one\n[Terminator2]\nA=two\n[Terminator3]\nA=three\n",
     nullptr, "one|two|three"},
    {"update file missing", nullptr, "[Terminator1]\nC=c\n", "-|-|-"},
    {"update without Terminator1", "[Terminator2]\nA=two\n", "[Terminator1]\nC=c\n", "-|-|-"},
    {"a nameless first key is no definition", "[Terminator1]\n=x\nA=one\n", "[Terminator1]\nC=c\n", "-|-|-"},
};

std::string ReadInstalled(const std::string& file)
{
    std::string values;
    for (const char* section : {"Terminator1", "Terminator2", "Terminator3"}) {
        char value[256];
        // The default tells a key that is absent from one that is empty: an empty value, then old,
        // then no key reads as |old|-.
        sys::GetPrivateProfileStringA(section, "A", "-", value, sizeof value, file.c_str());
        values += value;
        values += '|';
    }
    // Drops the bar after the last value, so the text has the form used in the table.
    values.pop_back();
    return values;
}

TEST(MergeTerminators, EveryCase)
{
    for (const MergeCase& row : kMergeCases) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        std::string update = dir / "SEG_TERM.INI";
        std::string installed = dir / "SYSTEM/SEG_TERM.INI";
        // Made even when no installed file is, since the merge creates a missing file but not its
        // folder.
        std::filesystem::create_directories(dir / "SYSTEM");
        if (row.update) test::WriteFile(update, row.update);
        if (row.installed) test::WriteFile(installed, row.installed);

        MergeTerminators(update.c_str(), installed.c_str());

        EXPECT_EQ(ReadInstalled(installed), row.expected);
        // Equal values could also come from a rewritten file, so where nothing may be merged the
        // bytes are compared as well. Rows without an installed file have nothing to compare.
        if (row.installed && std::string(row.expected) == "-|-|-") {
            EXPECT_EQ(ReadFile(installed), row.installed) << "nothing written";
        }
    }
}

// The changes told while it lives, each "word path".
class Changes : public test::WarningCapture {
public:
    void OnChange(Change change, LPCSTR path, LPCSTR) override
    {
        told.push_back(std::string(ChangeWord(change)) + " " + path);
    }
};

// A file that holds the definition already (its first value reads as
// absent, so the merge goes on) is not rewritten: it keeps its bytes, its
// identity and its last-write time, and is told as unchanged.
TEST(MergeTerminators, ADefinitionAlreadyThereIsLeftAlone)
{
    // Section and key names differ in letter case, and one key has spaces around its equals sign;
    // the definition still counts as the same. In the second row Terminator3 is missing from the
    // update, which means NONE, and NONE is what the installed file holds.
    const struct {
        const char* name;
        const char* update;
        const char* installed;
    } rows[] = {
        {"the three values", "[Terminator1]\nA=NONE\n[Terminator2]\nA=two\n[Terminator3]\nA=three\n",
         "[terminator1]\nA = NONE\n[Terminator2]\na=two\n[Terminator3]\nA=three\n"},
        {"a value missing in the update is NONE", "[Terminator1]\nA=NONE\n[Terminator2]\nA=\n",
         "[Terminator1]\nA=NONE\n[Terminator2]\nA=\n[Terminator3]\nA=NONE\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        std::string update = dir / "SEG_TERM.INI";
        std::string installed = dir / "SEG_TERM.INI.installed";
        test::WriteFile(update, row.update);
        test::WriteFile(installed, row.installed);
        // Set an hour back, because a rewrite within the same moment might otherwise leave a time
        // that looks unchanged.
        auto written = std::filesystem::last_write_time(installed) - std::chrono::hours(1);
        std::filesystem::last_write_time(installed, written);
        // Tells a file left in place from a new one of equal content moved over it, which bytes
        // alone cannot show.
        files::Identity before;
        ASSERT_TRUE(files::GetIdentity(installed.c_str(), &before));
        Changes changes;
        MergeTerminators(update.c_str(), installed.c_str());
        EXPECT_EQ(ReadFile(installed), row.installed);
        files::Identity after;
        ASSERT_TRUE(files::GetIdentity(installed.c_str(), &after));
        EXPECT_TRUE(after == before) << "the file was replaced";
        EXPECT_EQ(std::filesystem::last_write_time(installed), written);
        // Exactly one entry: the file is told once, and no other change is told beside it.
        EXPECT_EQ(changes.told, std::vector<std::string>{"unchanged " + installed});
    }
}

TEST(MergeTerminators, AnInstalledFileThatCannotBeWrittenChangesNothing)
{
    test::TempDir dir;
    std::string update = dir / "SEG_TERM.INI";
    test::WriteFile(update, "[Terminator1]\nA=one\n");
    // The SYSTEM folder is missing here, and the merge neither creates it nor fails the test with
    // an error.
    std::string missingDir = dir / "SYSTEM/SEG_TERM.INI";
    MergeTerminators(update.c_str(), missingDir.c_str());
    EXPECT_FALSE(Exists(missingDir));

    std::string readOnly = dir / "RO.INI";
    // The key A is absent, so the merge would write it; only the read-only mark stands in the way.
    test::WriteFile(readOnly, "[Terminator1]\nC=c\n");
    test::MakeReadOnly(readOnly);
    MergeTerminators(update.c_str(), readOnly.c_str());
    EXPECT_EQ(ReadFile(readOnly), "[Terminator1]\nC=c\n");
}

TEST_F(ScenarioTest, TheMergeRunsBetweenThePackagesAndTheWindowsTrees)
{
    // The installed file knows TAB but not PIPE, so PIPE is taken over into all three sections.
    // Its values differ in length, so the three bars read below can only come from the update's
    // Terminator3.
    s.Update("SEG_TERM.INI", "[Terminator1]\r\nPIPE=|\r\n[Terminator2]\r\nPIPE=||\r\n[Terminator3]\r\nPIPE=|||\r\n");
    s.Install("SYSTEM/SEG_TERM.INI", "[Terminator1]\r\nTAB=\\t\r\n");
    EXPECT_EQ(s.Run(), 1u);
    char value[256];
    sys::GetPrivateProfileStringA("Terminator3", "PIPE", "", value, sizeof value,
                                  (s.install + "\\SYSTEM\\SEG_TERM.INI").c_str());
    EXPECT_STREQ(value, "|||");
}

}  // namespace
