#include "failure.h"

#include <atomic>

#include "sys.h"

namespace {

thread_local std::string t_reason;
std::atomic<sys::WarningHandler> g_warningHandler{nullptr};

}  // namespace

void failure::Keep(const std::string& reason) { t_reason = reason; }

void failure::KeepNone() { t_reason.clear(); }

std::string sys::LastFailureReason() { return t_reason; }

void sys::SetWarningHandler(WarningHandler handler) { g_warningHandler = handler; }

void failure::WarnLastSystemError(const std::string& text)
{
    std::string reason = LastSystemErrorText();
    if (sys::WarningHandler handler = g_warningHandler) handler(text.c_str(), reason.c_str());
}
