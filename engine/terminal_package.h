// The two terminal packages and their refresh from the update. Every
// difference between the packages lies in their descriptions.
#pragma once

#include <vector>

#include "platform/cstring.h"
#include "platform/wintypes.h"

enum class KeepMode { Never, WhenSettingsKept };

struct PackageTree {
    LPCSTR key;           // names the target directory in the tree section
    LPCSTR sourceSubdir;  // below the update's source directory
    KeepMode keepMode;
};

struct TerminalPackage {
    LPCSTR packageDir;     // its presence in the update selects the package
    LPCSTR iniFile;        // in the Windows directory
    LPCSTR systemSection;  // holds "SYSTEM", the executable's directory
    LPCSTR treeSection;    // holds the trees' keys
    LPCSTR executable;
    LPCSTR message;  // shown when "SYSTEM" yields nothing
    const PackageTree* trees;
    int treeCount;
};

extern const TerminalPackage g_Kestrune;
extern const TerminalPackage g_Morivant;

// The folders the packages' configuration files name for their trees, as
// the refresh resolves them: with the installation and the Windows
// directories, where the update writes.
std::vector<CString> PackageTreeDirectories();

// TRUE when the sequence goes on: nothing for the package in the update, or
// its executable and trees handled. FALSE once the reason has been shown.
BOOL RefreshPackage(const TerminalPackage& package, BOOL keepSettings);
