// Where the backends keep the system's reason for a call that failed, for
// sys::LastFailureReason. Each failing call keeps its own reason, so that
// the calls made after it (closes, clean-up) do not change it.
#pragma once

#include <string>

namespace failure {

void Keep(const std::string& reason);
// The system's words for an errno value (POSIX) or a GetLastError code
// (Win32); each backend has its own.
void KeepSystemError(unsigned long code);
// The same for the error of the calling thread's last system call (errno,
// GetLastError).
void KeepLastSystemError();
// A failure for no reason of the system's: a stream shorter than its
// header says, an unknown compression mode, a pattern that matches nothing.
void KeepNone();

// A failure a call goes on after (a last-write time or attributes that
// could not be set, a temporary file that could not be removed): told to
// the handler sys::SetWarningHandler installed, with the system's reason
// for errno or GetLastError as it is now; nothing without a handler.
void WarnLastSystemError(const std::string& text);
// The words KeepSystemError and KeepLastSystemError keep.
std::string SystemErrorText(unsigned long code);
std::string LastSystemErrorText();

}  // namespace failure
