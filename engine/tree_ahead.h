// The targets a tree copy is going to write, listed ahead of it in the
// order it writes them (copy_tree.cpp): each level's target folder, then
// the level's files and subdirectories as the source lists them, a
// compressed file under the name its header gives, a file kept where it
// exists left out. Each level's listing is kept for the copy to go by, so
// that a source folder is read once. A forecast, not a promise: the copy
// decides each file in its turn, and one that comes to a level before the
// forecast has listed it reads the level itself.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sys.h"
#include "platform/wintypes.h"

struct TargetAhead {
    std::string path;
    bool directory = false;
};

// A source folder's entries in the order listed, as sys::FindData has them.
struct ListedEntry {
    std::string name;
    unsigned attrib = 0;
    std::string refused;
};
using SourceListing = std::vector<ListedEntry>;
void ToFindData(const ListedEntry& listed, sys::FindData* entry);

class TreeAhead {
public:
    TreeAhead(LPCSTR sourceDir, LPCSTR targetDir, BOOL keepExisting);
    ~TreeAhead();
    TreeAhead(const TreeAhead&) = delete;
    TreeAhead& operator=(const TreeAhead&) = delete;

    // Appends up to `count` next targets; FALSE once the tree is done.
    BOOL Next(std::size_t count, std::vector<TargetAhead>* targets);
    // The listing of sourceDir (as the copy names it) read for the
    // targets, handed over once; null where it was not read, or was empty.
    std::shared_ptr<const SourceListing> TakeListing(const std::string& sourceDir);

private:
    struct Level;
    void Enter(const std::string& sourceDir, const std::string& targetDir, std::vector<TargetAhead>* targets);
    void AddFile(const Level& level, LPCSTR name, std::vector<TargetAhead>* targets) const;

    std::vector<std::unique_ptr<Level>> m_levels;  // the levels being listed, outermost first
    std::unordered_map<std::string, std::shared_ptr<const SourceListing>> m_listings;  // not yet handed over
    std::string m_sourceDir;
    std::string m_targetDir;
    BOOL m_keepExisting;
    bool m_started = false;
};
