/*
 * Judges a file by the SID of its owner. HasTrustedOwner reads the owner from an open handle and
 * passes it to IsTrustedOwner, which tries the two well-known SIDs before IsRunningAccount has to
 * open the process token. SidText serves the reason kept on a refusal.
 */
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "accounts_win32.h"
#include "platform/failure.h"
#include "win32_handle.h"

bool win32_accounts::IsRunningAccount(PSID owner)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    Win32Handle held(token);
    DWORD size = 0;
    // Asked without a buffer, the call only reports the size needed; TOKEN_USER varies in length
    // because its SID lies behind it in the same buffer.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string user(size, '\0');
    if (size == 0 || !GetTokenInformation(token, TokenUser, &user[0], size, &size)) return false;
    return EqualSid(owner, reinterpret_cast<TOKEN_USER*>(&user[0])->User.Sid) != FALSE;
}

std::string win32_accounts::SidText(PSID sid)
{
    LPSTR text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "an unknown account";
    std::string shown = text;
    // The system allocated this text, so it is copied before it is freed.
    LocalFree(text);
    return shown;
}

bool win32_accounts::IsTrustedOwner(PSID owner)
{
    return IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid) ||
           IsRunningAccount(owner);
}

bool win32_accounts::HasTrustedOwner(HANDLE file, const std::string& owned)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                                  &descriptor);
    if (error != ERROR_SUCCESS) {
        failure::KeepSystemError(error);
        return false;
    }
    bool trusted = IsTrustedOwner(owner);
    if (!trusted)
        failure::Keep(owned + SidText(owner) +
                      ", not by the Administrators group, SYSTEM or the account running the update");
    // `owner` points into the descriptor, which therefore stays until the check and SidText are
    // done with it.
    LocalFree(descriptor);
    return trusted;
}
