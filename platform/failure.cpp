/*
 * Keeps a separate last failure reason for each thread, while one atomic handler pointer serves
 * all threads' warnings.
 */
#include "failure.h"

#include <atomic>

#include "thread_text.h"

namespace {

thread_local ThreadText<kReasonTextSize> t_reason;
std::atomic<failure::WarningHandler> g_warningHandler{nullptr};

}  // namespace

void failure::Keep(const std::string& reason) { t_reason.Set(reason.c_str()); }

void failure::KeepNone() { t_reason.Clear(); }

std::string failure::LastReason() { return t_reason.Text(); }

void failure::SetWarningHandler(WarningHandler handler) { g_warningHandler = handler; }

void failure::WarnLastSystemError(const std::string& text)
{
    std::string reason = LastSystemErrorText();
    // The handler is loaded once, so another thread clearing it after the test cannot make this
    // call go through null.
    if (failure::WarningHandler handler = g_warningHandler) handler(text.c_str(), reason.c_str());
}
