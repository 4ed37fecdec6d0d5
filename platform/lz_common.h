// What both LZ backends share: LZ32's file names, its open record and the
// table of open handles.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace lz {

// The name a target is written under, in the target's own directory,
// before it replaces the target: five characters, so that beside any target
// path of 255 characters it stays within MAX_PATH; one per directory, since
// a run writes one file at a time. One left by a killed run is removed by
// the next write there.
extern const char kStagedName[];

// The name tried when a source cannot be opened: the extension (all after
// the first '.' of the last component) has its last character replaced by
// '_', or '_' appended when it is shorter than three characters; "._" is
// appended when there is none. A name ending in '_' has no twin.
std::string TwinName(const std::string& name);

// The open record after an open of path: its size, the error (0 for none)
// and the path where it fits.
void FillOpenInfo(LPOFSTRUCT openInfo, const std::string& path, WORD error);

// The name LZ32 gives a compressed file once it is expanded, from the name
// as given and the last character its header stores.
// Only the last path component changes: without a '.' it stays; a first '.'
// that ends it is dropped; otherwise a final '_' becomes the stored
// character, or goes when that is 0. A stored letter takes the case of the
// last ASCII letter of the whole name as given (lower when it has none).
std::string ExpandedName(const std::string& name, char stored);

// Each backend's two opens, which LZOpenFileA picks between by OF_CREATE.
INT OpenSource(LPSTR fileName, LPOFSTRUCT openInfo);
INT OpenTarget(LPSTR fileName, LPOFSTRUCT openInfo, WORD style);

// The handles a backend's LZ functions give out: small numbers from 0 that
// index its open entries; the number of a closed one is given out again.
// Threads may open, use and close handles at once; each handle is used by
// one thread at a time.
template <typename Entry>
class HandleTable {
public:
    INT Store(std::unique_ptr<Entry> entry)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            if (!m_entries[i]) {
                m_entries[i] = std::move(entry);
                return static_cast<INT>(i);
            }
        }
        m_entries.push_back(std::move(entry));
        return static_cast<INT>(m_entries.size() - 1);
    }
    // Null for a handle that is not open.
    Entry* Find(INT handle) const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (handle < 0 || static_cast<std::size_t>(handle) >= m_entries.size()) return nullptr;
        return m_entries[static_cast<std::size_t>(handle)].get();
    }
    // LZCopy's checks of its handles: a source that is not open or is a
    // target gives LZERROR_BADINHANDLE, a target that is not open
    // LZERROR_BADOUTHANDLE; else the result of copy(source's entry, target's).
    template <typename CopyOpenFiles>
    LONG Copy(INT source, INT target, CopyOpenFiles copy) const
    {
        Entry* from = Find(source);
        if (!from || from->IsTarget()) return LZERROR_BADINHANDLE;
        Entry* to = Find(target);
        if (!to) return LZERROR_BADOUTHANDLE;
        return copy(from, to);
    }
    // The entry, no longer in the table; null for a handle that is not open.
    std::unique_ptr<Entry> Take(INT handle)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (handle < 0 || static_cast<std::size_t>(handle) >= m_entries.size()) return nullptr;
        return std::move(m_entries[static_cast<std::size_t>(handle)]);
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<Entry>> m_entries;
};

}  // namespace lz
