// Sole ownership of one system handle: closed when the owner goes, moved,
// never copied. Traits says what a handle is:
//
//   struct Traits {
//       using Handle = ...;
//       static Handle Invalid();              // what an owner of nothing holds
//       static bool IsValid(Handle handle);
//       static bool Close(Handle handle);     // FALSE when the close failed
//   };
#pragma once

#include <utility>

template <typename Traits>
class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueHandle() : m_handle(Traits::Invalid()) {}
    explicit UniqueHandle(Handle handle) : m_handle(handle) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : m_handle(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other) Reset(other.Release());
        return *this;
    }

    bool Valid() const { return Traits::IsValid(m_handle); }
    Handle Get() const { return m_handle; }
    // The handle, no longer owned.
    Handle Release()
    {
        Handle handle = m_handle;
        m_handle = Traits::Invalid();
        return handle;
    }
    // Closes what is held and takes `handle`.
    void Reset(Handle handle = Traits::Invalid())
    {
        if (Traits::IsValid(m_handle)) Traits::Close(m_handle);
        m_handle = handle;
    }
    // Closes now; FALSE when there was nothing to close or the close failed
    // (a close may be where a write is found to have failed).
    bool Close()
    {
        if (!Valid()) return false;
        return Traits::Close(Release());
    }

private:
    Handle m_handle;
};
