// What the writes of an update would do, asked without writing anything:
// the questions a dry run puts where a real run writes. Each answers as the
// write it stands for would answer from what is on the disk now, and where
// that write would fail keeps the same reason (failure::LastReason).
// What only writing can tell (a full disk, a file in use) is not foreseen.
#pragma once

#include "stage.h"
#include "wintypes.h"

namespace would {

// What stage::Open would do with the target: a refusal as it would
// refuse, else the handle of a planned target. sys::LZCopy into it reads the
// source as a copy would (a compressed one expanded in full, so that a
// damaged stream is found; a plain one no further than its first block)
// and writes nothing; stage::Commit puts it nowhere and succeeds;
// landing::Replaced tells what the commit would do; sys::LZClose frees it.
enum class Seen {
    onDisk,        // as the disk has it now
    madeWritable,  // as it is once its second chance has made it writable
    inPlan,        // the plan itself has made its folder or put a file there:
                   // nothing on the disk to look at, the target would be new
};
INT OpenStaged(INT source, LPSTR fileName, LPOFSTRUCT openInfo, Seen seen, const stage::HeldLook& look = nullptr);

// 0 where sys::_chmod(path, _S_IWRITE) would succeed, else -1.
int MakeWritable(LPCSTR path);

// What a files::TargetDirectory of path would find: TRUE when it is there or
// would be made (*made then tells which), FALSE when neither.
BOOL FindOrMakeDirectory(LPCSTR path, BOOL* made);

// Where profile::WriteValuesTogether would write the file.
BOOL WriteProfile(LPCSTR fileName);

// Where sys::DeleteFileA would delete the file.
BOOL Delete(LPCSTR path);

}  // namespace would
