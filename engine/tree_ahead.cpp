#include "tree_ahead.h"

#include <cstring>
#include <utility>

#include "paths.h"
#include "platform/files.h"
#include "platform/sys.h"
#include "writes.h"

void ToFindData(const ListedEntry& listed, sys::FindData* entry)
{
    entry->attrib = listed.attrib;
    std::memcpy(entry->name, listed.name.c_str(), listed.name.size() + 1);
    entry->refused = listed.refused;
}

struct TreeAhead::Level {
    std::string source;
    std::string target;
    files::Identity identity;
    std::shared_ptr<const SourceListing> listing;
    std::size_t next = 0;  // the next entry of `listing` to forecast
};

namespace {

// The entries of a folder, by its full path; none where it cannot be listed.
std::shared_ptr<const SourceListing> ListingOf(const std::string& sourceDir)
{
    auto listing = std::make_shared<SourceListing>();
    sys::FindData entry;
    std::intptr_t find = sys::_findfirst((sourceDir + "\\*.*").c_str(), &entry);
    for (BOOL more = find != -1; more; more = sys::_findnext(find, &entry) == 0)
        listing->push_back({entry.name, entry.attrib, entry.refused});
    if (find != -1) sys::_findclose(find);
    return listing;
}

}  // namespace

TreeAhead::TreeAhead(LPCSTR sourceDir, LPCSTR targetDir, BOOL keepExisting)
    : m_sourceDir(sourceDir), m_targetDir(targetDir), m_keepExisting(keepExisting)
{
}

TreeAhead::~TreeAhead() = default;

// A level is listed by its full path, leaving the current directory to the
// copy. A source that cannot be listed, a path too long to use and a link
// back to a level being listed are not entered, as the copy does not enter
// them; the copy still makes the target folder of one it cannot list.
void TreeAhead::Enter(const std::string& sourceDir, const std::string& targetDir, std::vector<TargetAhead>* targets)
{
    if (!PathFits(sourceDir.c_str()) || !PathFits(targetDir.c_str())) return;
    auto level = std::make_unique<Level>();
    if (!files::GetIdentity(sourceDir.c_str(), &level->identity)) return;
    for (const auto& open : m_levels)
        if (open->identity == level->identity) return;
    targets->push_back({targetDir, true});
    level->source = sourceDir;
    level->target = targetDir;
    level->listing = ListingOf(sourceDir);
    if (!level->listing->empty()) m_listings[sourceDir] = level->listing;
    m_levels.push_back(std::move(level));
}

std::shared_ptr<const SourceListing> TreeAhead::TakeListing(const std::string& sourceDir)
{
    auto found = m_listings.find(sourceDir);
    if (found == m_listings.end()) return nullptr;
    std::shared_ptr<const SourceListing> listing = std::move(found->second);
    m_listings.erase(found);
    return listing;
}

void TreeAhead::AddFile(const Level& level, LPCSTR name, std::vector<TargetAhead>* targets) const
{
    LPCSTR landsAs = name;
    char expanded[kMaxPath + 2];
    if (EndsWithUnderscore(name)) {
        std::string source = level.source + "\\" + name;
        if (source.size() > kMaxPath || sys::GetExpandedNameA(&source[0], expanded) != 1) return;
        LPCSTR cut = std::strrchr(expanded, '\\');
        landsAs = cut ? cut + 1 : expanded;
    }
    std::string target;
    target.reserve(level.target.size() + 1 + std::strlen(landsAs));
    target.append(level.target).append(1, '\\').append(landsAs);
    if (!PathFits(target.c_str()) || (m_keepExisting && writes::Exists(target.c_str()))) return;
    targets->push_back({std::move(target), false});
}

BOOL TreeAhead::Next(std::size_t count, std::vector<TargetAhead>* targets)
{
    if (!m_started) {
        m_started = true;
        Enter(m_sourceDir, m_targetDir, targets);
    }
    std::size_t wanted = targets->size() + count;
    while (targets->size() < wanted && !m_levels.empty()) {
        Level& level = *m_levels.back();
        if (level.next == level.listing->size()) {
            m_levels.pop_back();
            continue;
        }
        const ListedEntry& entry = (*level.listing)[level.next++];
        if (entry.name[0] == '.' || !entry.refused.empty()) continue;
        if (entry.attrib & _A_SUBDIR)
            Enter(level.source + "\\" + entry.name, level.target + "\\" + entry.name, targets);
        else
            AddFile(level, entry.name.c_str(), targets);
    }
    return !m_levels.empty();
}
