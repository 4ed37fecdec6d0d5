/*
 * Gives the unit tests a throwaway directory, small file helpers, a builder of SZDD data, a
 * catcher of message boxes and a way to put theApp back. A TempDir notes the current directory
 * when it is made, and its destructor goes back there before it deletes the tree. Boxes go through
 * one sink into one list for the whole process, under a lock, so boxes raised on other threads are
 * caught too. A second MessageCapture made while one lives would empty the list they share.
 */
#include "test_support.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "app/update_app.h"
#include "platform/sys.h"
#include "tests/support/afx_testing.h"

namespace fs = std::filesystem;

namespace test {

namespace {

std::mutex g_messagesLock;
std::vector<std::string> g_messages;

void Collect(LPCSTR text, UINT)
{
    std::lock_guard<std::mutex> hold(g_messagesLock);
    g_messages.push_back(text);
}

}  // namespace

TempDir::TempDir()
{
    std::error_code ignored;
    m_previous = fs::current_path(ignored);
    std::random_device random;
    static std::atomic<unsigned> counter{0};
    // A name already taken makes create_directory return false, so the loop tries another; the
    // directory is new to this object.
    for (;;) {
        fs::path candidate = fs::temp_directory_path() /
                             ("wendrake-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            m_path = candidate;
            return;
        }
    }
}

TempDir::~TempDir()
{
    // Must come before the removal: a test may have moved into the tree, and Windows does not
    // delete a directory that is current.
    if (!m_previous.empty()) sys::SetCurrentDirectoryA(m_previous.string().c_str());
    std::error_code error;
    // Read-only files made by a test must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(m_path, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, error);
    fs::remove_all(m_path, error);
}

std::string TempDir::operator/(const std::string& relative) const { return (m_path / relative).string(); }

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool Exists(const std::string& path)
{
    std::error_code error;
    return fs::exists(path, error);
}

void MakeReadOnly(const std::string& path) { sys::_chmod(path.c_str(), 0); }

bool IsReadOnly(const std::string& path)
{
    std::error_code error;
    fs::perms perms = fs::status(path, error).permissions();
    return (perms & fs::perms::owner_write) == fs::perms::none;
}

std::string Szdd(const std::string& content, char lastChar)
{
    std::string out("SZDD\x88\xF0\x27\x33", 8);
    out += 'A';
    out += lastChar;
    // The length goes low byte first: 300 characters give 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((content.size() >> shift) & 0xFF);
    for (size_t i = 0; i < content.size(); i += 8) {
        // Every bit set marks eight literals; ten characters become a flag with eight bytes, then
        // a flag with two.
        out += static_cast<char>(0xFF);
        out += content.substr(i, 8);
    }
    return out;
}

MessageCapture::MessageCapture()
{
    std::lock_guard<std::mutex> hold(g_messagesLock);
    g_messages.clear();
    afx_testing::SetMessageBoxSink(Collect);
}

MessageCapture::~MessageCapture() { afx_testing::SetMessageBoxSink(nullptr); }

std::vector<std::string> MessageCapture::Messages() const
{
    std::lock_guard<std::mutex> hold(g_messagesLock);
    return g_messages;
}

void ResetApp()
{
    theApp.m_strSourceDir.Empty();
    theApp.m_strSystemDir.Empty();
    theApp.m_strLogFile.Empty();
    theApp.m_strReportFile.Empty();
    theApp.m_bQuiet = FALSE;
    theApp.m_bUsage = FALSE;
    theApp.m_nRetrySeconds = kDefaultRetrySeconds;
    theApp.m_bVersion = FALSE;
    theApp.m_dwWaitSeconds = 600;
    theApp.m_log.Close();
}

}  // namespace test
