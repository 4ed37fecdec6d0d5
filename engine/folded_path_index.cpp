/*
 * Maps paths to numbers in a hash table with linear probing. Look-ups, additions and removals all
 * go through Probe, which folds the path byte by byte as it compares, so callers may pass it
 * unfolded. Put calls Reserve before it probes, and Reserve has Grow rebuild the slots once too
 * many are taken. An erased slot stays as a marker until it is reused or the slots are rebuilt;
 * its path's bytes stay in m_keys.
 */
#include "folded_path_index.h"

#include <stdexcept>

// "C:/Win" and "c:\WIN" both fold to "c:\win". Bytes outside ASCII pass unchanged, so accented
// letters still differ by case.
char FoldedChar(char ch)
{
    if (ch == '/') return '\\';
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

std::string FoldedPath(std::string path)
{
    for (char& ch : path) ch = FoldedChar(ch);
    return path;
}

namespace {

// FNV-1a over the folded bytes, mixed so that the low bits, which pick
// the slot, depend on all of them.
std::uint64_t HashOf(const std::string& path)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (char ch : path) {
        hash ^= static_cast<unsigned char>(FoldedChar(ch));
        hash *= 1099511628211ull;
    }
    hash ^= hash >> 31;
    hash *= 0xbf58476d1ce4e5b9ull;
    return hash ^ (hash >> 29);
}

}  // namespace

bool FoldedPathIndex::Holds(const Slot& slot, const std::string& path) const
{
    // Folding turns one byte into one byte, so the unfolded length can be compared directly.
    if (slot.length != path.size()) return false;
    const char* key = m_keys.data() + slot.key;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (key[i] != FoldedChar(path[i])) return false;
    return true;
}

// Needs an empty slot somewhere, since only that ends the search for an absent path; Reserve sees
// to it.
const FoldedPathIndex::Slot* FoldedPathIndex::Probe(const std::string& path, std::uint64_t hash, bool* found) const
{
    std::size_t mask = m_slots.size() - 1;
    const Slot* erased = nullptr;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = m_slots[at];
        if (slot.length == kEmpty) {
            *found = false;
            return erased ? erased : &slot;
        }
        if (slot.length == kErased) {
            // The path may lie beyond an erased slot, so the search goes on; the first one passed
            // is kept for Put to reuse.
            if (!erased) erased = &slot;
        } else if (slot.hash == hash && Holds(slot, path)) {
            *found = true;
            return &slot;
        }
    }
}

const std::size_t* FoldedPathIndex::Find(const std::string& path) const
{
    if (m_slots.empty()) return nullptr;
    bool found = false;
    const Slot* slot = Probe(path, HashOf(path), &found);
    return found ? &slot->value : nullptr;
}

std::size_t* FoldedPathIndex::Find(const std::string& path)
{
    return const_cast<std::size_t*>(static_cast<const FoldedPathIndex&>(*this).Find(path));
}

void FoldedPathIndex::Put(const std::string& path, std::size_t value)
{
    Reserve(1);
    std::uint64_t hash = HashOf(path);
    bool found = false;
    Slot& slot = const_cast<Slot&>(*Probe(path, hash, &found));
    if (!found) {
        if (m_keys.size() + path.size() > kErased) throw std::length_error("too many paths for the index");
        // A reused erased slot is in m_taken already.
        if (slot.length == kEmpty) ++m_taken;
        slot.hash = hash;
        slot.key = static_cast<std::uint32_t>(m_keys.size());
        slot.length = static_cast<std::uint32_t>(path.size());
        m_keys.resize(m_keys.size() + path.size());
        char* key = &m_keys[slot.key];
        for (char ch : path) *key++ = FoldedChar(ch);
        ++m_size;
    }
    slot.value = value;
}

void FoldedPathIndex::Erase(const std::string& path)
{
    if (m_slots.empty()) return;
    bool found = false;
    Slot& slot = const_cast<Slot&>(*Probe(path, HashOf(path), &found));
    if (!found) return;
    slot.length = kErased;
    --m_size;
}

// At most three slots in four are taken, so that probing ends soon.
void FoldedPathIndex::Reserve(std::size_t count)
{
    std::size_t wanted = m_taken + count;
    if (!m_slots.empty() && wanted * 4 <= m_slots.size() * 3) return;
    // Sized by the paths held, not the slots taken. With 12 of 16 taken, one more needs a rebuild:
    // 32 slots if all 12 hold paths, 16 again if only 5 do.
    std::size_t capacity = 16;
    while ((m_size + count) * 4 > capacity * 3) capacity *= 2;
    Grow(capacity);
}

void FoldedPathIndex::Grow(std::size_t capacity)
{
    std::vector<Slot> old(capacity);
    old.swap(m_slots);
    std::size_t mask = capacity - 1;
    for (const Slot& slot : old) {
        if (slot.length == kEmpty || slot.length == kErased) continue;
        std::size_t at = slot.hash & mask;
        while (m_slots[at].length != kEmpty) at = (at + 1) & mask;
        // The paths are distinct and their hashes stored, so nothing is compared or hashed again,
        // and key offsets stay valid.
        m_slots[at] = slot;
    }
    m_taken = m_size;
}
