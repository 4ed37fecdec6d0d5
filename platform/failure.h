// Why a call failed, and the failures a call goes on after. The backends
// keep the system's reason for a call that failed; each failing call keeps
// its own reason, so that the calls made after it (closes, clean-up) do not
// change it.
#pragma once

#include <string>

namespace failure {

// Why this thread's last failed call of the system services failed, in the
// system's words (strerror's text on POSIX, FormatMessage's for
// GetLastError on Win32), kept by that call; "" when it failed for no
// reason of the system's.
std::string LastReason();

// Where the backends tell of a failure they go on after (a last-write time
// or attributes not set on a copy, a temporary file not removed): the text
// and the system's reason. Callable from any thread; nullptr tells no one.
using WarningHandler = void (*)(const char* text, const char* reason);
void SetWarningHandler(WarningHandler handler);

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
// the handler SetWarningHandler installed, with the system's reason
// for errno or GetLastError as it is now; nothing without a handler.
void WarnLastSystemError(const std::string& text);
// The words KeepSystemError and KeepLastSystemError keep.
std::string SystemErrorText(unsigned long code);
std::string LastSystemErrorText();

}  // namespace failure
