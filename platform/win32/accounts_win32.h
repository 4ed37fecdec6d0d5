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
// TRUE when the open file's owner is trusted; otherwise FALSE with the
// reason kept: `owned` ("a link owned by "), the owner, and whom it is not.
bool HasTrustedOwner(HANDLE file, const std::string& owned);

}  // namespace win32_accounts
