/*
 * Brings an installed terminal package up to date. The package's ini file says where things are:
 * its SYSTEM value names the folder the executable is copied from, into CODE under the system
 * directory, and one key per tree names the folder that tree is copied to. RefreshPackage does the
 * executable first and then the trees in table order, stopping at the first failure it sees.
 * PackageTreeDirectories finds the targets through the same TreeTarget as the copy, so both work
 * from the same paths.
 */
#include "terminal_package.h"

#include <iterator>

#include "copy_file.h"
#include "copy_tree.h"
#include "message.h"
#include "paths.h"
#include "platform/sys.h"
#include "report.h"

namespace {

// Each row gives the ini key holding the target, the folder under the source directory, and
// whether files already there may be kept.
const PackageTree kKestruneTrees[] = {
    {"task", "Kestrune\\rvt", KeepMode::Never},
    {"script", "Kestrune\\rvp", KeepMode::Never},
    {"settings", "Kestrune\\rvs", KeepMode::WhenSettingsKept},
};

const PackageTree kMorivantTrees[] = {
    {"task", "Morivant\\rvt", KeepMode::Never},
    {"settings", "Morivant\\rvs", KeepMode::WhenSettingsKept},
};

CString ReadPackageValue(const TerminalPackage& package, LPCSTR section, LPCSTR key)
{
    // A missing key reads as an empty string, the default passed here; RefreshPackage relies on
    // that to notice a missing SYSTEM.
    char value[kMaxPath + 1] = "";
    sys::GetPrivateProfileStringA(section, key, "", value, sizeof value, package.iniFile);
    return value;
}

// No copy when the package runs from the code directory itself, by text
// (letter case ignored); by identity, the file copy itself sees to it.
BOOL CopyExecutable(const TerminalPackage& package, const CString& executableDir, const CString& codeDir)
{
    if (sys::_mbsicmp(codeDir, executableDir) == 0) {
        report::FileUnchanged(codeDir + package.executable);
        return TRUE;
    }
    // The source path is the one with a limit; the target has none.
    CString source = executableDir + package.executable;
    if (!PathFits(source)) {
        ReportLongPath(source);
        return FALSE;
    }
    return CopyOneFile(source, codeDir + package.executable);
}

CString TreeTarget(const TerminalPackage& package, const PackageTree& tree)
{
    CString targetDir = ReadPackageValue(package, package.treeSection, tree.key);
    if (EndsWithBackslash(targetDir)) targetDir = targetDir.Left(targetDir.GetLength() - 1);
    return ResolvedDirectory(targetDir);
}

void CopyPackageTree(const TerminalPackage& package, const PackageTree& tree, const CString& sourceDir,
                     BOOL keepSettings)
{
    // Both must agree: with keepSettings TRUE the "settings" tree keeps existing files, while
    // "task" is still overwritten.
    BOOL keepExisting = tree.keepMode == KeepMode::WhenSettingsKept && keepSettings;
    CopyTree(JoinPath(sourceDir, tree.sourceSubdir), TreeTarget(package, tree), keepExisting);
}

}  // namespace

// The count is taken from the table, so a row added there reaches both loops over the trees.
const TerminalPackage g_Kestrune = {
    "Kestrune", "rvasync.ini", "kestrune", "Kestrune", "Kestrune.exe",
    "Kestrune rvasync.ini file is missing or not properly configured",
    kKestruneTrees, static_cast<int>(std::size(kKestruneTrees)),
};

const TerminalPackage g_Morivant = {
    "Morivant", "MORIVANT.ini", "Morivant", "Morivant", "Morivant.exe",
    "Morivant MORIVANT.ini file is missing or not properly configured",
    kMorivantTrees, static_cast<int>(std::size(kMorivantTrees)),
};

std::vector<CString> PackageTreeDirectories()
{
    std::vector<CString> directories;
    for (const TerminalPackage* package : {&g_Kestrune, &g_Morivant})
        for (int i = 0; i < package->treeCount; ++i) {
            CString directory = TreeTarget(*package, package->trees[i]);
            if (!directory.IsEmpty()) directories.push_back(directory);
        }
    return directories;
}

BOOL RefreshPackage(const TerminalPackage& package, BOOL keepSettings)
{
    CString sourceDir = SourceDirectory();
    // Mode 0 asks only whether the folder exists. A package absent from the source is nothing to
    // do, which counts as success.
    if (sys::_access(JoinPath(sourceDir, package.packageDir), 0) != 0) return TRUE;

    CString executableDir = ReadPackageValue(package, package.systemSection, "SYSTEM");
    if (executableDir.IsEmpty()) {
        ShowError(package.message);
        return FALSE;
    }
    executableDir = ResolvedDirectory(executableDir);
    // CopyExecutable appends the file name directly and compares this path with one ending in a
    // backslash; without it, C:\T would give C:\TKestrune.exe and the comparison could not match.
    if (!EndsWithBackslash(executableDir)) executableDir += '\\';

    if (!CopyExecutable(package, executableDir, JoinPath(SystemDirectory(), "CODE\\"))) return FALSE;

    for (int i = 0; i < package.treeCount; ++i) {
        CopyPackageTree(package, package.trees[i], sourceDir, keepSettings);
        // The tree copy returns nothing to this loop, so the abort flag is checked after each tree
        // to keep the next from starting.
        if (g_bAbort) return FALSE;
    }
    return TRUE;
}
