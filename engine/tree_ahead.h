// The targets a tree copy is going to write, listed ahead of it in the
// order it writes them (copy_tree.cpp): each level's target folder, then
// the level's files and subdirectories as the source lists them, a
// compressed file under the name its header gives, a file kept where it
// exists left out. A forecast, not a promise: the copy decides each file in
// its turn, and a listing that changed in between makes the two differ.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/wintypes.h"

struct TargetAhead {
    std::string path;
    bool directory = false;
};

class TreeAhead {
public:
    TreeAhead(LPCSTR sourceDir, LPCSTR targetDir, BOOL keepExisting);
    ~TreeAhead();
    TreeAhead(const TreeAhead&) = delete;
    TreeAhead& operator=(const TreeAhead&) = delete;

    // Appends up to `count` next targets; FALSE once the tree is done.
    BOOL Next(std::size_t count, std::vector<TargetAhead>* targets);

private:
    struct Level;
    void Enter(const std::string& sourceDir, const std::string& targetDir, std::vector<TargetAhead>* targets);
    void AddFile(const Level& level, LPCSTR name, std::vector<TargetAhead>* targets) const;

    std::vector<std::unique_ptr<Level>> m_levels;  // the levels being listed, outermost first
    std::string m_sourceDir;
    std::string m_targetDir;
    BOOL m_keepExisting;
    bool m_started = false;
};
