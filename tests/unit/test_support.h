// Fixtures shared by the unit tests of both backends.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/report.h"

namespace test {

// A fresh directory, removed with everything in it at the end; the current
// directory is moved back to where it was made.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // The path below the directory, as a text the engine takes.
    std::string operator/(const std::string& relative) const;
    std::string Text() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
    std::filesystem::path m_previous;
};

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
void MakeReadOnly(const std::string& path);
bool IsReadOnly(const std::string& path);

// The SZDD form of content, made of literals only, with the stored last
// character of the name.
std::string Szdd(const std::string& content, char lastChar = 0);

// Collects message boxes instead of showing them while it lives.
class MessageCapture {
public:
    MessageCapture();
    ~MessageCapture();
    std::vector<std::string> Messages() const;
};

// The warnings of a run while it lives, each "text: reason".
class WarningCapture : public CUpdateListener {
public:
    WarningCapture() { report::SetListeners({this}); }
    ~WarningCapture() override { report::SetListeners({}); }
    void OnStageBegin(LPCSTR) override {}
    void OnStageEnd(LPCSTR, const StageTally&, BOOL) override {}
    void OnFileBegin(LPCSTR, LPCSTR, const StageTally&) override {}
    void OnWarning(LPCSTR text, LPCSTR reason) override { told.push_back(std::string(text) + ": " + reason); }
    std::vector<std::string> told;
};

// theApp as before a command line is read: no directories, no log, not
// quiet, no usage asked for.
void ResetApp();
// The entry point's part once it has the command line, the application
// reset before and after; the exit status.
int RunApp(const std::string& line);

}  // namespace test
