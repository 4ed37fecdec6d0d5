#include "failure.h"

#include "sys.h"

namespace {

thread_local std::string t_reason;

}  // namespace

void failure::Keep(const std::string& reason) { t_reason = reason; }

void failure::KeepNone() { t_reason.clear(); }

std::string sys::LastFailureReason() { return t_reason; }
