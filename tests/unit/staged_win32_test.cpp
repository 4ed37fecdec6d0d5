// The Windows backend's temporaries: names unique to the run, made new,
// and left by another run removed only once that run is gone. Each case
// runs through both writers that stage: the file copy and a profile write.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/copy_file.h"
#include "platform/sys.h"
#include "platform/win32/staged_win32.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

struct Writer {
    const char* name;
    std::function<bool(const test::TempDir& dir)> write;  // into dir/target
};

const Writer kWriters[] = {
    {"copy",
     [](const test::TempDir& dir) {
         test::WriteFile(dir / "source", "[S]\r\nk=new\r\n");
         return CopyOneFile((dir / "source").c_str(), (dir / "target").c_str()) == TRUE;
     }},
    {"profile write",
     [](const test::TempDir& dir) {
         test::WriteFile(dir / "source", "");
         return sys::WritePrivateProfileStringA("S", "k", "new", (dir / "target").c_str()) == TRUE;
     }},
};

std::set<std::string> Names(const test::TempDir& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) names.insert(entry.path().filename().string());
    return names;
}

// The number the run's next temporary takes.
unsigned long long NextNumber(const test::TempDir& dir)
{
    std::string name = win32_staging::StagedPathFor(dir / "x");
    return std::strtoull(name.substr(name.rfind('-') + 1).c_str(), nullptr, 16) + 1;
}

std::string Staged(const std::string& tag, unsigned long long number)
{
    char hex[20];
    std::snprintf(hex, sizeof hex, "%llx", number);
    return ".wdk~" + tag + "-" + hex;
}

std::string ProcessIdHex()
{
    char hex[20];
    std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(GetCurrentProcessId()));
    return hex;
}

// A run that lives, as far as the temporaries tell: one holding the mutex
// of the tag.
class LiveRun {
public:
    explicit LiveRun(const std::string& tag)
        : m_lock(CreateMutexA(nullptr, FALSE, ("Global\\Wendrake.staging." + tag).c_str()))
    {
    }
    ~LiveRun() { CloseHandle(m_lock); }

private:
    HANDLE m_lock;
};

TEST(Win32Staging, OnlyTemporariesOfRunsThatAreGoneAreRemoved)
{
    LiveRun live("7");
    for (const Writer& writer : kWriters) {
        test::TempDir dir;
        test::MessageCapture capture;
        // No process has ID 3 (they are multiples of 4): its run is gone. So
        // is a killed run that had this process's ID, which Wine reuses.
        const std::vector<std::string> gone = {".wdk~3-0", ".wdk~3-1a", Staged(ProcessIdHex(), 0)};
        const std::set<std::string> kept = {".wdk~7-0", Staged(win32_staging::RunTag(), 0xffffff), ".wdk~",
                                            ".wdk~x-1", ".wdk~3-", ".wdk~3-2"};
        for (const std::string& name : gone) test::WriteFile(dir / name, "left by a killed run");
        test::MakeReadOnly(dir / gone[0]);
        for (const std::string& name : kept) {
            if (name == ".wdk~3-2") {
                fs::create_directory(dir.Path() / name);  // never one of ours
            } else {
                test::WriteFile(dir / name, "not to be touched");
            }
        }

        EXPECT_TRUE(writer.write(dir)) << writer.name;

        std::set<std::string> expected = kept;
        expected.insert({"source", "target"});
        EXPECT_EQ(Names(dir), expected) << writer.name;
        EXPECT_NE(test::ReadFile(dir / "target").find("k=new"), std::string::npos) << writer.name;
        EXPECT_TRUE(capture.Messages().empty()) << writer.name;
    }
}

// Whatever stands at the run's names is never opened or removed: the
// temporary moves on to the next name, a few times.
TEST(Win32Staging, ATemporaryMovesOnFromNamesThatAreTaken)
{
    for (const Writer& writer : kWriters) {
        for (int taken : {3, 16}) {
            test::TempDir dir;
            test::MessageCapture capture;
            test::WriteFile(dir / "target", "[S]\r\nk=old\r\n");
            std::set<std::string> expected = {"source", "target"};
            unsigned long long first = NextNumber(dir);
            for (int i = 0; i < taken; ++i) {
                std::string name = Staged(win32_staging::RunTag(), first + static_cast<unsigned>(i));
                fs::create_directory(dir.Path() / name);
                test::WriteFile(dir / name + "\\inside", "x");
                expected.insert(name);
            }

            bool written = writer.write(dir);

            EXPECT_EQ(written, taken < 8) << writer.name << ", " << taken << " taken";
            EXPECT_EQ(test::ReadFile(dir / "target"), taken < 8 ? "[S]\r\nk=new\r\n" : "[S]\r\nk=old\r\n")
                << writer.name << ", " << taken << " taken";
            EXPECT_EQ(Names(dir), expected) << writer.name << ", " << taken << " taken";
        }
    }
}

// A target whose path fits the limit with a short name: its temporary's
// longer name must not make the copy fail where the native build's does not.
TEST(Win32Staging, ATargetAtTheLengthLimitIsWrittenWhateverItsName)
{
    for (const Writer& writer : kWriters) {
        test::TempDir dir;
        test::MessageCapture capture;
        std::string deep = dir.Text();
        while (deep.size() < 247 - 1) {
            deep += "\\" + std::string(std::min<std::size_t>(100, 247 - deep.size() - 1), 'd');
            fs::create_directory(deep);
        }
        ASSERT_EQ(deep.size(), 247u);
        while (NextNumber(dir) < 0x100000) {  // a run's later, longer names
        }
        std::string staged = win32_staging::StagedPathFor(deep + "\\target");
        ASSERT_GT(deep.size() + staged.size() - staged.rfind('\\'), 259u) << "the temporary's name is long enough";
        test::WriteFile(dir / "source", "[S]\r\nk=new\r\n");
        std::string target = deep + "\\target";
        ASSERT_LE(target.size(), 255u);
        bool written = writer.name == std::string("copy")
                           ? CopyOneFile((dir / "source").c_str(), target.c_str()) == TRUE
                           : sys::WritePrivateProfileStringA("S", "k", "new", target.c_str()) == TRUE;
        EXPECT_TRUE(written) << writer.name << ": " << (capture.Messages().empty() ? "" : capture.Messages()[0]);
        EXPECT_EQ(test::ReadFile(target), "[S]\r\nk=new\r\n") << writer.name;
    }
}

}  // namespace

#endif  // _WIN32
