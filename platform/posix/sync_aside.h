// Waits for the disk on a thread of its own. A thread that sleeps until
// the disk is done is woken by the disk's interrupt, on the processor that
// took it, and the scheduler tends to leave it there; where one processor
// takes all of a disk's interrupts (a disk with one queue, as virtual
// machines often have), every later write's completion then runs on the
// copying thread's processor. A thread woken by another thread goes back
// to the processor it left, where that one is free.
#pragma once

namespace posix {

enum class Sync { data, all };  // fdatasync, fsync

// The sync of fd, run on a thread of its own while the caller waits: its
// result and errno are the call's. Run in place where no thread can be
// started.
int SyncAside(int fd, Sync what);

}  // namespace posix
