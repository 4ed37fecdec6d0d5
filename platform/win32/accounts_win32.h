// Who owns a file, as the update's trust in it goes. Include <windows.h>
// first.
#pragma once

#include <string>

namespace win32_accounts {

// TRUE for the account the process runs as.
bool IsRunningAccount(PSID owner);
// The SID as text, for a reason.
std::string SidText(PSID sid);
// TRUE for the Administrators group, SYSTEM and the running account.
bool IsTrustedOwner(PSID owner);

}  // namespace win32_accounts
