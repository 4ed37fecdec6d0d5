// A prepared update, installation and Windows directory for runs of the
// post-update stages. On POSIX the Windows directories are made for the
// test; on Windows they are the system's own, so a scenario only adds
// files of its own there and removes them again.
#pragma once

#include <string>
#include <vector>

#include "test_support.h"

namespace test {

class Scenario {
public:
    Scenario();
    ~Scenario();

    std::string update;         // the update's source directory
    std::string install;        // the application's system directory
    std::string windowsDir;     // as the system reports it
    std::string windowsSystem;  // as the system reports it

    // A file below the update, the installation or the Windows directory.
    void Update(const std::string& relative, const std::string& content);
    void Install(const std::string& relative, const std::string& content);
    void Windows(const std::string& name, const std::string& content);
    // A name for a file or folder in the Windows directories that is this
    // scenario's alone, removed at the end.
    std::string Own(const std::string& stem);
    std::string Path(const std::string& relative) const { return m_dir / relative; }

    // RunPostUpdate with the directories of this scenario; its result.
    unsigned Run(bool keepSettings = true);

    MessageCapture messages;

private:
    TempDir m_dir;
    std::vector<std::string> m_windowsFiles;
};

}  // namespace test
