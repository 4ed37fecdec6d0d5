// The Windows directories of the POSIX backend, as the environment names
// them, in whole runs of the post-update stages.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/start_directory.h"
#include "scenario.h"

namespace {

using Messages = std::vector<std::string>;

class PosixWindowsDirectories : public ::testing::Test {
protected:
    test::Scenario s;
    std::filesystem::path m_saved = std::filesystem::current_path();

    void TearDown() override
    {
        std::filesystem::current_path(m_saved);
        startdir::Record();
        setenv("WENDRAKE_WINDOWS_DIR", s.windowsDir.c_str(), 1);
        setenv("WENDRAKE_WINDOWS_SYSTEM_DIR", s.windowsSystem.c_str(), 1);
    }
};

// Both configuration files are read, and the Windows trees land, where the
// relative names point from the start directory, though the tree copies
// move the current one.
TEST_F(PosixWindowsDirectories, RelativeOnesAreTakenFromTheStartDirectory)
{
    s.Update("Kestrune/rvt/k.txt", "kestrune task");
    s.Update("Morivant/rvt/m.txt", "morivant task");
    s.Update("Win/w.txt", "windows");
    s.Update("Win/system/x.txt", "system");
    s.Install("packages/Kestrune.exe", "k");
    s.Install("packages/Morivant.exe", "m");
    s.Windows("rvasync.ini", "[kestrune]\r\nSYSTEM=" + s.Path("app/packages") + "\r\ntask=" + s.Path("k") + "\r\n");
    s.Windows("MORIVANT.ini", "[Morivant]\r\nSYSTEM=" + s.Path("app/packages") + "\r\ntask=" + s.Path("m") + "\r\n");
    std::filesystem::current_path(s.Path(""));
    startdir::Record();
    setenv("WENDRAKE_WINDOWS_DIR", "windows", 1);
    setenv("WENDRAKE_WINDOWS_SYSTEM_DIR", "windows/system32", 1);

    EXPECT_EQ(s.Run(), 1u);

    EXPECT_EQ(s.messages.Messages(), Messages{});
    EXPECT_EQ(test::ReadFile(s.Path("m/m.txt")), "morivant task");
    EXPECT_EQ(test::ReadFile(s.windowsDir + "/w.txt"), "windows");
    EXPECT_EQ(test::ReadFile(s.windowsSystem + "/x.txt"), "system");
    EXPECT_FALSE(test::Exists(s.update + "/Win/windows")) << "copied into the update itself";
}

TEST_F(PosixWindowsDirectories, OneTooLongToUseIsToldAsSuch)
{
    s.Update("Win/w.txt", "windows");
    s.Install("CODE/Velkdll.dll", "old");
    std::string longDir = s.Path(std::string(200, 'w') + "/" + std::string(200, 'w'));
    setenv("WENDRAKE_WINDOWS_DIR", longDir.c_str(), 1);

    EXPECT_EQ(s.Run(), 0u);

    EXPECT_EQ(s.messages.Messages(), Messages{"Path too long: " + longDir.substr(0, 240)});
    EXPECT_TRUE(test::Exists(s.install + "/CODE/Velkdll.dll"));
}

}  // namespace
#endif
