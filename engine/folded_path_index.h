// Paths as Windows tells them apart (ASCII letter case and the two
// separators alike), each to a number: the journal's records by path. One
// array of slots, probed in turn, so that a look-up reads a cache line or
// two and adding a path allocates nothing while there is room; the paths
// are kept folded, one after another, in a single string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A byte of a path, and a path, as the index compares them.
char FoldedChar(char ch);
std::string FoldedPath(std::string path);

class FoldedPathIndex {
public:
    // The number of path; null where it has none. Good until the next Put
    // or Reserve.
    std::size_t* Find(const std::string& path);
    const std::size_t* Find(const std::string& path) const;
    // path's number set, path added where it had none.
    void Put(const std::string& path, std::size_t value);
    // path's number gone, where it had one.
    void Erase(const std::string& path);
    // Room for `count` more paths without growing.
    void Reserve(std::size_t count);
    std::size_t Size() const { return m_size; }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::size_t value = 0;
        std::uint32_t key = 0;  // where the folded path starts in m_keys
        std::uint32_t length = kEmpty;
    };
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    static constexpr std::uint32_t kErased = UINT32_MAX - 1;

    // The slot holding path, or where probing for it ended: the first
    // erased slot passed, else the empty one. Never null once there are
    // slots.
    const Slot* Probe(const std::string& path, std::uint64_t hash, bool* found) const;
    bool Holds(const Slot& slot, const std::string& path) const;
    void Grow(std::size_t capacity);

    std::vector<Slot> m_slots;  // a power of two of them, or none
    std::string m_keys;
    std::size_t m_size = 0;  // paths held
    std::size_t m_taken = 0;  // slots not empty: paths held and erased ones
};
