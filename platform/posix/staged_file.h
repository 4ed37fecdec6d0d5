// A file written beside its target and put in the target's place by one
// rename (or, for a new target, one link), so that the target is at every
// moment either its old content or its new one, and never a link followed.
// The file has no name until then (O_TMPFILE) where the file system can
// make such files; else, and for the moment between its link and the
// rename, a name no other file of any run has: .wdk~, the process's id, a
// number drawn at random once a run, and a count. A temporary of that kind
// is locked (flock) by the run while it has it, so that another run knows
// one left by a killed run from one in use.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "native_path.h"
#include "platform/stage.h"
#include "unique_fd.h"

namespace posix {

// The directory part of a native path as the staging takes it ("." for a
// bare name), and the name after it.
std::string DirectoryPart(const std::string& nativePath);
std::string NamePart(const std::string& nativePath);

// Removes from the open directory `folder` the temporaries that runs now
// gone left there: regular files under a temporary's name whose lock
// nobody holds, each as the entry itself. Anything else is left alone.
void RemoveLeftTemporaries(int folder);

// A new regular file of its own in the open directory `folder`, under a
// temporary's name (set in *name), locked as a staged file's is: a clean-up
// removes it once this run is gone. Invalid, with errno set, when none could
// be made.
UniqueFd CreateTemporary(int folder, mode_t mode, std::string* name);

class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile();  // closes the file, and removes it unless committed
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Makes the temporary file for the target `nativePath`, whose state is
    // `existing` (null: absent, or a link that will be replaced). FALSE with
    // errno set when the directory cannot be opened or the file not made.
    // Temporaries that runs now gone left in the directory are removed
    // first, unless it is a tree level's folder held (removed when it was
    // taken).
    // A new target's file is made with the permission bits `newMode` that
    // its source is expected to have, under the umask, so that a commit with
    // that mode has nothing to change.
    // `directory`, where given, is the target's directory already open;
    // else it is opened as target_folders.h says.
    bool Create(const std::string& nativePath, const struct stat* existing, mode_t newMode = 0600,
                std::shared_ptr<const UniqueFd> directory = nullptr);
    // The same for a copy made ahead of its turn: the file has no name in
    // the directory until it is committed (O_TMPFILE) and is closed by its
    // owner after the commit; FALSE with errno set also where the file
    // system cannot make such files.
    bool CreateUnnamed(const std::string& nativePath, const struct stat* existing, mode_t newMode,
                       std::shared_ptr<const UniqueFd> directory = nullptr);
    // What the target is has been looked at again: it is now `nativePath`,
    // whose state is `existing`, in the directory open as `directory`.
    // FALSE when that is another directory than the one the file was made
    // in, by path or by identity (the directory moved away since).
    bool Retarget(const std::string& nativePath, const struct stat* existing, const UniqueFd* directory);
    bool IsAhead() const { return m_ahead; }
    // Made in a tree level's folder held then (target_folders.h): the
    // folder, who it was, and its path as DirectoryPart gives it.
    bool InHeldFolder() const { return m_inHeldFolder; }
    const std::shared_ptr<const UniqueFd>& Folder() const { return m_dir; }
    const struct stat& FolderInfo() const { return m_dirInfo; }
    const std::string& FolderPath() const { return m_directory; }

    int Fd() const { return m_fd.Get(); }
    // The target's path, as given.
    const std::string& Path() const { return m_path; }

    // Gives the file the target's owner, group, mode, ACL and extended
    // attributes (file_attributes.h; a new target: `sourceMode`'s
    // permission bits under the umask), then puts it in the target's place.
    // On FALSE the temporary file is gone and the target is as it was.
    // With `keeping`, the file replaced is kept as stage.h says.
    bool Commit(mode_t sourceMode, const stage::Keeping* keeping = nullptr);
    // After a commit: true when it renamed the file over an entry at the
    // target's name, false when it linked a new name.
    bool Replaced() const { return m_replaced; }

private:
    bool OpenDirectory(const std::string& nativePath, std::shared_ptr<const UniqueFd> directory);
    bool CreateNamed(mode_t mode);
    bool LinkUnderTemporaryName();
    void Describe(const std::string& nativePath, const struct stat* existing);
    bool SetAttributes(mode_t sourceMode);
    bool PutInPlace(const stage::Keeping* keeping);
    enum class Swap { done, failed, cannot };
    Swap SwapInPlace(const stage::Keeping& keeping);
    bool TakeName(const char* name);
    bool GiveBackName(const char* name);
    bool LinkAs(const char* name);
    void Discard();
    void RemoveTemporary();
    int Dir() const { return m_dir->Get(); }

    std::shared_ptr<const UniqueFd> m_dir;
    UniqueFd m_fd;
    std::string m_path;
    std::string m_directory;
    std::string m_name;
    std::string m_temporary;  // the temporary's name while it has one
    bool m_unnamed = false;
    bool m_ahead = false;
    bool m_committed = false;
    bool m_existed = false;
    bool m_replaced = false;
    bool m_inHeldFolder = false;
    mode_t m_newMode = 0600;
    struct stat m_existing {};
    struct stat m_dirInfo {};  // an unnamed file's directory, who it was
};

}  // namespace posix
