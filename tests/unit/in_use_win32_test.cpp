// Files in use on the Win32 backend, within one process: a handle held
// without the sharing a replacement needs stands for another process.
// (What needs the restart, and so the machine's session settings, is
// tested from outside, in a Wine prefix of its own.)
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/copy_file.h"
#include "engine/in_use.h"
#include "engine/report.h"
#include "platform/in_use.h"
#include "platform/win32/in_use_win32.h"
#include "test_support.h"

namespace {

struct InUseEvents : CUpdateListener {
    void OnStageBegin(LPCSTR) override {}
    void OnStageEnd(LPCSTR, const StageTally&, BOOL) override {}
    void OnFileBegin(LPCSTR, LPCSTR, const StageTally&) override {}
    void OnInUse(LPCSTR, LPCSTR what, LPCSTR reason) override
    {
        told.push_back(std::string(what) + (*reason ? " (reason)" : ""));
        refused = true;
    }
    std::vector<std::string> told;
    std::atomic<bool> refused{false};
};

HANDLE Hold(const std::string& path, DWORD share)
{
    return CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(Win32InUse, AHolderThatLetsGoWithinTheLimitMeetsTheRetry)
{
    test::TempDir dir;
    test::WriteFile(dir / "new.bin", "new bytes");
    test::WriteFile(dir / "target.bin", "old bytes");
    InUseEvents events;
    report::SetListeners({&events});
    SetRetrySeconds(20);
    for (DWORD share : {DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
        SCOPED_TRACE(share);
        events.told.clear();
        events.refused = false;
        HANDLE held = Hold(dir / "target.bin", share);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        // Let go once the copy has met the file in use.
        std::thread holder([held, &events] {
            for (int i = 0; i < 1000 && !events.refused; ++i) Sleep(10);
            Sleep(200);
            CloseHandle(held);
        });
        test::MessageCapture capture;
        EXPECT_TRUE(CopyOneFile((dir / "new.bin").c_str(), (dir / "target.bin").c_str()));
        holder.join();
        EXPECT_TRUE(capture.Messages().empty());
        EXPECT_EQ(test::ReadFile(dir / "target.bin"), "new bytes");
        ASSERT_EQ(events.told.size(), 2u);
        EXPECT_EQ(events.told[0], "trying again for up to 20 s (reason)");
        EXPECT_EQ(events.told[1].rfind("free after ", 0), 0u) << events.told[1];
        test::WriteFile(dir / "target.bin", "old bytes");
    }
    SetRetrySeconds(kDefaultRetrySeconds);
    report::SetListeners({});
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

struct RefusalCase {
    const char* what;
    DWORD error;
    const char* path;  // below the fixture: a plain file, a read-only one, a directory
    bool inUse;
};

// A read-only file or a directory refused with an access denied is no file
// in use: it is never moved aside, and a retired library that is one stays
// with a warning.
TEST(Win32InUse, OnlySharingLocksAndMappedPlainFilesAreInUse)
{
    test::TempDir dir;
    test::WriteFile(dir / "plain", "p");
    test::WriteFile(dir / "readonly", "r");
    test::MakeReadOnly(dir / "readonly");
    std::filesystem::create_directory(dir.Path() / "folder");
    const RefusalCase cases[] = {
        {"sharing violation", ERROR_SHARING_VIOLATION, "plain", true},
        {"lock violation", ERROR_LOCK_VIOLATION, "plain", true},
        {"a running image's access denied", ERROR_ACCESS_DENIED, "plain", true},
        {"access denied, read-only", ERROR_ACCESS_DENIED, "readonly", false},
        {"access denied, directory", ERROR_ACCESS_DENIED, "folder", false},
        {"access denied, gone", ERROR_ACCESS_DENIED, "absent", false},
        {"not found", ERROR_FILE_NOT_FOUND, "plain", false},
        {"disk full", ERROR_DISK_FULL, "plain", false},
    };
    for (const RefusalCase& c : cases) {
        EXPECT_EQ(win32_in_use::NoteRefusal(c.error, dir / c.path), c.inUse) << c.what;
        EXPECT_EQ(in_use::LastFailure(), c.inUse) << c.what;
    }
    SetFileAttributesA((dir / "readonly").c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace

#endif
