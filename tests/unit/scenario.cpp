/*
 * Builds the directories a post-update run works on, runs it and cleans up the Windows directories
 * afterwards. The constructor makes the folders first and then asks the system for the Windows
 * paths. Tests add files through the helpers, and Run hands the update and install paths to the
 * engine. Paths in the Windows directories are collected in one list, which the destructor goes
 * through.
 */
#include "scenario.h"

#include <cstdlib>
#include <filesystem>
#include <random>

#include "engine/paths.h"
#include "engine/post_update.h"
#include "platform/sys.h"

namespace fs = std::filesystem;

namespace test {

namespace {

void MakeParent(const std::string& path) { fs::create_directories(fs::path(path).parent_path()); }

#ifdef _WIN32
void UseTestWindowsDirectories(const TempDir&) {}
#else
void UseTestWindowsDirectories(const TempDir& dir)
{
    fs::create_directories(dir / "windows/system32");
    setenv("WENDRAKE_WINDOWS_DIR", (dir / "windows").c_str(), 1);
    setenv("WENDRAKE_WINDOWS_SYSTEM_DIR", (dir / "windows/system32").c_str(), 1);
}
#endif

std::string Reported(unsigned (*get)(char*, unsigned))
{
    // The buffer starts zero-filled and the call is offered 255 bytes, so the last one stays as
    // the terminator.
    char buffer[256] = "";
    get(buffer, 255);
    return buffer;
}

}  // namespace

Scenario::Scenario()
{
    // On POSIX this sets the environment variables, so it has to come before the directories are
    // asked for below.
    UseTestWindowsDirectories(m_dir);
    update = m_dir / "update";
    install = m_dir / "app";
    fs::create_directories(update);
    fs::create_directories(install + "/CODE");
    fs::create_directories(install + "/SYSTEM");
    windowsDir = Reported([](char* b, unsigned n) { return sys::GetWindowsDirectoryA(b, n); });
    windowsSystem = Reported([](char* b, unsigned n) { return sys::GetSystemDirectoryA(b, n); });
    // The package configuration files are the scenario's own.
    for (const char* ini : {"rvasync.ini", "MORIVANT.ini"}) {
        std::string path = windowsDir + "/" + ini;
        // A read-only file could not be removed on Windows. The result is ignored, as the file may
        // not exist.
        sys::_chmod(path.c_str(), _S_IWRITE);
        fs::remove(path);
        m_windowsFiles.push_back(path);
    }
}

Scenario::~Scenario()
{
    std::error_code error;
    for (const std::string& path : m_windowsFiles) {
        sys::_chmod(path.c_str(), _S_IWRITE);
        // With the error code the removal reports no failure by exception, which must not leave a
        // destructor. It takes whole folders and passes over missing paths.
        fs::remove_all(path, error);
    }
    SetUpdateDirectories("", "");
}

void Scenario::Update(const std::string& relative, const std::string& content)
{
    MakeParent(update + "/" + relative);
    WriteFile(update + "/" + relative, content);
}

void Scenario::Install(const std::string& relative, const std::string& content)
{
    MakeParent(install + "/" + relative);
    WriteFile(install + "/" + relative, content);
}

void Scenario::Windows(const std::string& name, const std::string& content)
{
    WriteFile(windowsDir + "/" + name, content);
    m_windowsFiles.push_back(windowsDir + "/" + name);
}

std::string Scenario::Own(const std::string& stem)
{
    static std::random_device random;
    std::string name = "wdk" + std::to_string(random() % 100000) + "-" + stem;
    // The name is listed in three places before anything is made there, so cleanup covers
    // whichever the run uses.
    m_windowsFiles.push_back(windowsDir + "/" + name);
    m_windowsFiles.push_back(windowsDir + "/system/" + name);
    m_windowsFiles.push_back(windowsSystem + "/" + name);
    return name;
}

unsigned Scenario::Run(bool keepSettings)
{
    SetUpdateDirectories(update.c_str(), install.c_str());
    // The working directory belongs to the whole process, so it is put back after the run for the
    // sake of later tests.
    fs::path start = fs::current_path();
    // The flag travels as the pointer's value, 1 or 0, and must not be dereferenced.
    unsigned result = RunPostUpdate(reinterpret_cast<void*>(static_cast<std::intptr_t>(keepSettings ? 1 : 0)));
    sys::SetCurrentDirectoryA(start.string().c_str());
    return result;
}

}  // namespace test
