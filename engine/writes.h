// Every write of the update passes here: the staged open of a target and
// its second chance, the folders made, the profile written, the files
// deleted, and the look at what a copy would leave unchanged. A real run
// writes; a dry run (SetDryRun) asks the platform what each write would do
// (would.h) and writes nothing, so that the same algorithm decides both and
// tells the same changes. What the plan itself has made by then (a folder,
// a file landed) counts as there, as the real run would find it.
#pragma once

#include <memory>
#include <vector>

#include "platform/files.h"
#include "platform/profile_values.h"
#include "platform/run_lock.h"
#include "platform/stage.h"
#include "platform/target_directory.h"

void SetDryRun(BOOL dryRun);
BOOL IsDryRun();

namespace writes {

// The target staged for a copy from the open source (stage::Open), or its
// plan; look as stage::Open takes it.
INT OpenTarget(INT source, LPCSTR target, OFSTRUCT* openInfo, const stage::HeldLook& look);
// The second chance of a read-only target (sys::_chmod with _S_IWRITE).
int MakeWritable(LPCSTR target);
// Whether the target already holds what the copy from the open source
// would give it (landing::IsUnchanged, which may leave its look in *look);
// sourcePath names that source.
BOOL IsUnchanged(INT source, LPCSTR sourcePath, LPCSTR target, stage::HeldLook* look);
// The copy staged as `handle` landed at target from sourcePath: TRUE when
// it took the place of an entry there (landing::Replaced).
BOOL Landed(INT handle, LPCSTR sourcePath, LPCSTR target);
// Something at the target's name, for keep-existing mode (sys::_access).
BOOL Exists(LPCSTR target);
// The values written into the profile file together.
BOOL WriteProfileValues(const std::vector<profile::ValueWrite>& values, LPCSTR file);
// sys::DeleteFileA.
BOOL Delete(LPCSTR path);
// TRUE when the run's lock of the directory made it (in a dry run: would
// make it), as locks::RunLock::MadeDirectory tells.
BOOL LockMadeFolder(const locks::RunLock& lock, LPCSTR directory);

// A tree level's target folder, found or made, and held while this lives
// (files::TargetDirectory).
class TargetFolder {
public:
    explicit TargetFolder(LPCSTR path);
    ~TargetFolder();
    TargetFolder(const TargetFolder&) = delete;
    TargetFolder& operator=(const TargetFolder&) = delete;

    BOOL IsThere() const { return m_there; }
    BOOL WasMade() const { return m_made; }

private:
    std::unique_ptr<files::TargetDirectory> m_held;
    BOOL m_there = FALSE;
    BOOL m_made = FALSE;
};

}  // namespace writes
