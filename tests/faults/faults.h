// Failures on demand for the POSIX backend's system calls (posix::calls),
// linked into the native unit tests in place of the plain calls.
#pragma once

namespace faults {

enum class Kind { open, read, write, rename, mkdir, chmod };
constexpr Kind kKinds[] = {Kind::open, Kind::read, Kind::write, Kind::rename, Kind::mkdir, Kind::chmod};
const char* Name(Kind kind);

// From now on the calls of each kind are counted from 0, and the nth call
// of `kind` (1 for the first) fails with the errno that kind's failure
// most often has; 0 fails none.
void Arm(Kind kind, long nth);
// The calls of `kind` made since the last Arm.
long Made(Kind kind);

}  // namespace faults
