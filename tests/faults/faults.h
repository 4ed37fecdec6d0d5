// Failures on demand for the POSIX backend's system calls (posix::calls),
// linked into the native unit tests in place of the plain calls.
#pragma once

#include <functional>
#include <string>

namespace faults {

// xattr (an attribute set on a replaced file) only with ArmFor; the
// example update's files have none, so kKinds leaves it out, as it leaves
// out time (a last-write time set) and unlink (a temporary file removed),
// failures an update goes on after, and chown (an owner kept), which fails
// for any user but root and which only Arm counts.
enum class Kind { open, read, write, rename, mkdir, chmod, xattr, time, unlink, chown };
constexpr Kind kKinds[] = {Kind::open, Kind::read, Kind::write, Kind::rename, Kind::mkdir, Kind::chmod};
const char* Name(Kind kind);

// From now on the calls of each kind are counted from 0, and the nth call
// of `kind` (1 for the first) fails with the errno that kind's failure
// most often has; 0 fails none.
void Arm(Kind kind, long nth);
// The same for two kinds at once: the nth call of `kind` and the alsoNth
// call of `also` fail.
void Arm(Kind kind, long nth, Kind also, long alsoNth);
// The calls of `kind` made since the last Arm.
long Made(Kind kind);
// Of the opens since the last Arm, the files without a name (O_TMPFILE)
// made on a thread other than the one that armed: the copies made ahead.
long UnnamedMadeElsewhere();

// From now on, until the next Arm or ArmFor, every call of `kind` made for
// one file fails, on whatever thread and however often it is made, as a
// file that cannot be opened, read or written fails every time. Which
// calls are the file's, by kind: open, rename (renames and links), chmod
// and unlink by a path whose last component is `key`; time by a descriptor
// whose file's size is the decimal number `key`; read by a descriptor of the
// file at path `key`, the same file by identity; write by data that begins
// with the bytes `key`; xattr by the attribute's name `key`.
void ArmFor(Kind kind, const std::string& key);

// While `error` is not 0, no link of a second name can be made (LinkAt
// fails with it), as on a file system without hard links: EPERM, EXDEV or
// EMLINK. 0 lets links be made again.
void RefuseLinks(int error);
// While `error` is not 0, no two names can be swapped (RenameAt with
// RENAME_EXCHANGE fails with it), as on a file system that cannot swap:
// EINVAL. 0 lets them be swapped again.
void RefuseSwaps(int error);

// From now on the calls of each kind are counted from 0, as by Arm, and the
// nth call of `kind` kills the process (SIGKILL) before it is made; for a
// process forked to be killed.
void KillAt(Kind kind, long nth);

// While set, a file without a name (O_TMPFILE) cannot be made, as on a
// file system that has no such files (EOPNOTSUPP).
void RefuseUnnamedFiles(bool refuse);
// From now on the nth file without a name made on a thread other than this
// one (a copy made ahead; 1 for the first) cannot be made, until the next
// Arm or ArmFor; 0 refuses none.
void RefuseUnnamedMadeElsewhere(long nth);

// From now on, until set again (empty functions: none), `changing` hears
// each call that puts an entry at a name or takes one away (rename and
// link: the name made; mkdir; unlink) before it is made, with the folder's
// descriptor and the name, and `synced` each data sync that succeeded,
// with its descriptor.
void WatchChanges(std::function<void(int folder, const char* name)> changing, std::function<void(int fd)> synced);

}  // namespace faults
