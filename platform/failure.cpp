#include "failure.h"

#include <atomic>

namespace {

thread_local std::string t_reason;
std::atomic<failure::WarningHandler> g_warningHandler{nullptr};

}  // namespace

void failure::Keep(const std::string& reason) { t_reason = reason; }

void failure::KeepNone() { t_reason.clear(); }

std::string failure::LastReason() { return t_reason; }

void failure::SetWarningHandler(WarningHandler handler) { g_warningHandler = handler; }

void failure::WarnLastSystemError(const std::string& text)
{
    std::string reason = LastSystemErrorText();
    if (failure::WarningHandler handler = g_warningHandler) handler(text.c_str(), reason.c_str());
}
