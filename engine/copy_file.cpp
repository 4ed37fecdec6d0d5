#include "copy_file.h"

#include <string>

#include "copy_ahead.h"
#include "in_use.h"
#include "message.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/in_use.h"
#include "platform/stage.h"
#include "platform/sys.h"
#include "report.h"
#include "writes.h"
#include "rollback.h"

namespace {

LPCSTR CopyFailureMessage(LONG result, LPCSTR sourcePath, LPCSTR targetPath)
{
    switch (result) {
    case LZERROR_UNKNOWNALG:
        return FormatMessageText("Invalid compress algorithm in %s", sourcePath);
    case LZERROR_WRITE:
        return FormatMessageText("Could not write target file %s", targetPath);
    case LZERROR_READ:
        return FormatMessageText("Could not read source file %s", sourcePath);
    default:
        return FormatMessageText("Internal error while copying %s (%ld)", targetPath, result);
    }
}

// The copy made ahead put in the target's place, told as a copy is. FALSE
// leaves the target as it was, with nothing shown.
BOOL CommitAhead(CopiedAhead& ahead, LPCSTR sourcePath, LPCSTR targetPath)
{
    if (!ahead.IsMade() || ahead.targetPath != targetPath || !journal::BeforeCopy(targetPath) ||
        !stage::CommitAhead(ahead.target, sourcePath))
        return FALSE;
    report::FileBegins(targetPath);
    report::FileWritten(sourcePath, targetPath, ahead.bytes, writes::Landed(ahead.target, sourcePath, targetPath));
    return TRUE;
}

// The staged copy put in the target's place: where the target is in use,
// once it is free, else moved aside or set to replace it at restart, and
// told. TRUE when it is placed; otherwise the result is the LZERROR_ code
// of the failure to show.
BOOL PlaceCopy(LPCSTR sourcePath, LPCSTR targetPath, INT target, LONG* result)
{
    if (RetryWhileInUse(targetPath, [target] { return stage::Commit(target); })) {
        report::FileWritten(sourcePath, targetPath, *result, writes::Landed(target, sourcePath, targetPath));
        return TRUE;
    }
    in_use::Placement placed = in_use::LastFailure() ? in_use::PlaceStaged(target) : in_use::Placement::notPlaced;
    switch (placed) {
    case in_use::Placement::movedAside:
        report::FileMovedAside(sourcePath, targetPath, *result);
        return TRUE;
    case in_use::Placement::atRestart:
        report::FileReplacedAtRestart(sourcePath, targetPath, *result);
        return TRUE;
    case in_use::Placement::notOpened:
        *result = LZERROR_BADOUTHANDLE;
        return FALSE;
    default:
        *result = LZERROR_WRITE;
        return FALSE;
    }
}

void ShowUnopenedSource(LPCSTR sourcePath, INT result, LPCSTR reason)
{
    report::SetFailureReason(reason);
    report::SetFailurePath(sourcePath);
    FinishCopy(FormatMessageText("Could not open source file %s (%d)", sourcePath, result), -1, -1);
}

enum class SourceOpen { opened, unchanged, failed };

// The copy's source opened, unless the target is left as it is, told as
// unchanged: it already holds what the copy would write, or source and
// target are one file (which opening the target would empty); or the
// failure has been shown. A copy's open source tells who it is, and the
// first look at the target serves the same-file test and its open.
SourceOpen OpenSource(LPCSTR sourcePath, LPCSTR targetPath, INT* source, stage::HeldLook* look)
{
    OFSTRUCT info = {};
    *source = sys::LZOpenFileA(const_cast<LPSTR>(sourcePath), &info, OF_READ);
    if (*source < 0) {
        std::string reason = failure::LastReason();
        if (files::IsSameFile(sourcePath, targetPath)) {
            report::FileUnchanged(targetPath);
            return SourceOpen::unchanged;
        }
        report::FileBegins(targetPath);
        ShowUnopenedSource(sourcePath, *source, reason.c_str());
        return SourceOpen::failed;
    }
    if (writes::IsUnchanged(*source, sourcePath, targetPath, look) ||
        stage::IsSourceFile(*source, targetPath, look)) {
        FinishCopy(nullptr, *source, -1);
        report::FileUnchanged(targetPath);
        return SourceOpen::unchanged;
    }
    return SourceOpen::opened;
}

// The staged target; -1 once the failure has been shown and the source
// closed. A read-only target is made writable for a second try, which
// looks at the target again; should it fail too, the first open's reason
// is the one told.
INT OpenTarget(INT source, LPCSTR targetPath, const stage::HeldLook& look)
{
    OFSTRUCT info = {};
    INT target = writes::OpenTarget(source, targetPath, &info, look);
    if (target >= 0) return target;
    std::string reason = failure::LastReason();
    if (writes::MakeWritable(targetPath) != 0) {
        report::SetFailureReason(reason.c_str());
        FinishCopy(FormatMessageText("Could not open target file %s for writing (%d)", targetPath, target), source,
                   -1);
        return -1;
    }
    target = writes::OpenTarget(source, targetPath, &info, nullptr);
    if (target < 0) {
        report::KeepSystemReason();
        FinishCopy(FormatMessageText("Could not open target file %s (%d)", targetPath, target), source, -1);
    }
    return target;
}

// The content copied and put in the target's place; both handles closed,
// and a failure shown.
BOOL CopyAndPlace(LPCSTR sourcePath, LPCSTR targetPath, INT source, INT target)
{
    LONG result = sys::LZCopy(source, target);
    if (result >= 0 && PlaceCopy(sourcePath, targetPath, target, &result)) {
        FinishCopy(nullptr, source, target);
        return TRUE;
    }
    // A replaced file that the rollback could not keep failed the commit,
    // and the journal has told why.
    if (journal::Failed()) {
        FinishCopy(nullptr, source, target);
        return FALSE;
    }
    report::KeepSystemReason();
    if (result == LZERROR_READ || result == LZERROR_UNKNOWNALG) report::SetFailurePath(sourcePath);
    // A target in use that could not even be opened for writing is told as
    // a target that cannot be opened.
    LPCSTR message = result == LZERROR_BADOUTHANDLE
                         ? FormatMessageText("Could not open target file %s (%d)", targetPath, LZERROR_BADINHANDLE)
                         : CopyFailureMessage(result, sourcePath, targetPath);
    FinishCopy(message, source, target);
    return FALSE;
}

}  // namespace

void RefuseSource(LPCSTR sourcePath, LPCSTR reason) { ShowUnopenedSource(sourcePath, LZERROR_BADINHANDLE, reason); }

void FinishCopy(LPCSTR message, INT source, INT target)
{
    if (message) ShowError(message);
    if (source >= 0) sys::LZClose(source);
    if (target >= 0) sys::LZClose(target);
}

// A copy made ahead is committed only where the target is not its source
// (its commit refuses that one, which the copy below then leaves).
BOOL CopyOneFile(LPCSTR sourcePath, LPCSTR targetPath, CopiedAhead* ahead)
{
    if (ahead && CommitAhead(*ahead, sourcePath, targetPath)) return TRUE;
    INT source = -1;
    stage::HeldLook look;
    SourceOpen opened = OpenSource(sourcePath, targetPath, &source, &look);
    if (opened != SourceOpen::opened) return opened == SourceOpen::unchanged;
    // Copies made ahead give way before this thread writes a file itself.
    if (ahead) ahead->GiveWay();
    report::FileBegins(targetPath);
    // A rollback keeps the target before anything touches it, the second
    // chance's change of mode included.
    if (!journal::BeforeCopy(targetPath)) {
        FinishCopy(nullptr, source, -1);
        return FALSE;
    }
    INT target = OpenTarget(source, targetPath, look);
    return target >= 0 && CopyAndPlace(sourcePath, targetPath, source, target);
}
