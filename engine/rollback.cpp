#include "rollback.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "folded_path_index.h"
#include "message.h"
#include "paths.h"
#include "platform/failure.h"
#include "platform/stage.h"
#include "platform/sys.h"
#include "platform/undo_files.h"
#include "report.h"
#include "tree_ahead.h"

namespace {

const char kHeader[] = "wendrake journal 1";
const char kJournalPrefix[] = ".wdk-journal~";
const char kKeptPrefix[] = ".wdk-kept~";

// One line of the journal. K: a file kept before its change; N: a file
// made; D: a folder made; C: the update landed.
struct Record {
    char kind = 0;
    std::string path;
    std::string kept;
    undo::KeptState state;
    // Recorded ahead of the copy and not yet come to: nothing was changed
    // under it. Known to the run alone; a journal read back counts every
    // record as come to.
    bool reached = true;
    // A file to be kept by the commit of its copy, not yet kept. Known to
    // the run alone.
    bool keptByCommit = false;
};

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr std::size_t kFirstGroup = 32;
constexpr std::size_t kGroupGrowth = 4;
constexpr std::size_t kLargestGroup = 16384;

BOOL g_rollback = FALSE;
std::atomic<bool> g_stopAsked{false};

// The journal the hooks write to, while a run under /ROLLBACK has one open;
// used by the worker thread alone.
struct OpenJournal {
    std::string path;
    undo::DurableFile file;
    std::vector<Record> records;
    // Paths already kept or recorded as new, and the index of their last
    // record (kNone where none was needed).
    FoldedPathIndex journaled;
    std::unordered_set<std::string> madeFolders;  // folders this run made, as FoldedPath gives them; only grows
    struct FolderAsked {
        std::string folder;  // as given
        std::size_t madeFolders = kNone;  // how many folders madeFolders held when asked
        bool made = false;
    } lastAsked;  // InMadeFolder's last answer
    TreeAhead* tree = nullptr;  // the tree being copied, while its records last
    TreeAhead* ahead = nullptr;  // the same while its targets are still being listed ahead
    std::size_t group = kFirstGroup;  // how many the next group records
    std::size_t unreached = 0;  // records of this tree's groups not yet come to
    std::size_t nextAhead = 0;  // records before it are come to, set aside, or passed by the copy
    std::string keptTag;  // kept names' prefix, drawn when the journal is made
    unsigned keptCount = 0;
    bool commitsKeep = false;  // copies keep the files they replace as they land
    std::size_t keptByCommits = 0;  // records whose file a commit is still to keep, or more
    bool broken = false;  // a record could not be written
    bool stopped = false;
};
std::unique_ptr<OpenJournal> g_journal;

bool NeedsEscape(char byte)
{
    auto ch = static_cast<unsigned char>(byte);
    return ch < 0x20 || ch == 0x7f || ch == '%';
}

// Bytes that would end a field or a line, and the escape itself, as %XX,
// appended to `line`.
void AppendEscaped(const std::string& text, std::string* line)
{
    auto plain = text.begin();
    while (plain != text.end()) {
        auto special = std::find_if(plain, text.end(), NeedsEscape);
        line->append(plain, special);
        if (special == text.end()) break;
        char code[4];
        std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(*special));
        *line += code;
        plain = special + 1;
    }
}

bool Unescaped(const std::string& text, std::string* plain)
{
    plain->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            plain->push_back(text[i]);
            continue;
        }
        unsigned code = 0;
        if (i + 2 >= text.size() || std::sscanf(text.substr(i + 1, 2).c_str(), "%2X", &code) != 1) return false;
        plain->push_back(static_cast<char>(code));
        i += 2;
    }
    return true;
}

// The record's line, appended to `lines`.
void AppendRecordLine(const Record& record, std::string* lines)
{
    lines->push_back(record.kind);
    if (record.kind != 'C') {
        lines->push_back('\t');
        AppendEscaped(record.path, lines);
    }
    if (record.kind == 'K') {
        lines->push_back('\t');
        AppendEscaped(record.kept, lines);
        lines->push_back('\t');
        *lines += undo::StateText(record.state);
    }
    lines->push_back('\n');
}

std::string RecordLine(const Record& record)
{
    std::string line;
    AppendRecordLine(record, &line);
    return line;
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

bool ParseLine(const std::string& line, Record* record)
{
    std::vector<std::string> fields = Fields(line);
    if (fields[0].size() != 1) return false;
    record->kind = fields[0][0];
    switch (record->kind) {
    case 'C':
        return fields.size() == 1;
    case 'N':
    case 'D':
        return fields.size() == 2 && Unescaped(fields[1], &record->path) && !record->path.empty();
    case 'K':
        return fields.size() == 4 && Unescaped(fields[1], &record->path) && Unescaped(fields[2], &record->kept) &&
               !record->path.empty() && undo::ReadStateText(fields[3], &record->state);
    default:
        return false;
    }
}

// The records of a journal's text. A last line without its line feed is a
// record whose append was cut short, so its change was never made. FALSE
// for anything else that is not a record.
bool ParseJournal(const std::string& text, std::vector<Record>* records, std::string* why)
{
    std::size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) break;
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (number == 1) {
            if (line != kHeader) {
                *why = "it is not a journal of this program";
                return false;
            }
            continue;
        }
        Record record;
        if (!ParseLine(line, &record)) {
            *why = "its line " + std::to_string(number) + " is not a record";
            return false;
        }
        records->push_back(record);
    }
    if (number == 0 && std::string(kHeader).compare(0, text.size(), text) != 0) {
        *why = "it is not a journal of this program";
        return false;
    }
    return true;
}

// Where path's last separator is; npos where it has none.
std::size_t LastSeparator(const std::string& path)
{
    for (std::size_t at = path.size(); at-- > 0;)
        if (path[at] == '\\' || path[at] == '/') return at;
    return std::string::npos;
}

// The folder part of a path, with its separator.
std::string FolderOf(const std::string& path)
{
    std::size_t cut = LastSeparator(path);
    return cut == std::string::npos ? "" : path.substr(0, cut + 1);
}

// A path folded as Windows takes it, without a closing separator.
std::string Unclosed(const std::string& path)
{
    std::string folded = FoldedPath(path);
    while (!folded.empty() && folded.back() == '\\') folded.pop_back();
    return folded;
}

// TRUE when path lies below root (letter case and separators as Windows
// takes them), with no empty, "." or ".." part on the way down; or, where
// `orIs`, when it is root itself.
bool IsBelow(const std::string& path, const std::string& root, bool orIs)
{
    std::string folded = FoldedPath(path);
    std::string base = Unclosed(root);
    if (orIs && !base.empty() && Unclosed(path) == base) return true;
    if (base.empty() || folded.compare(0, base.size(), base) != 0 || folded.size() <= base.size() + 1 ||
        folded[base.size()] != '\\')
        return false;
    std::string rest = folded.substr(base.size() + 1) + "\\";
    for (std::size_t start = 0; start < rest.size();) {
        std::size_t end = rest.find('\\', start);
        std::string part = rest.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

bool IsBelowAny(const std::string& path, const std::vector<CString>& roots, bool orIs)
{
    for (const CString& root : roots)
        if (IsBelow(path, static_cast<LPCSTR>(root), orIs)) return true;
    return false;
}

// Why a record of a journal found at start is not to be acted on; "" when
// it may be. The kept file is looked at where the record is in force.
std::string Refusal(const Record& record, const std::vector<CString>& roots, bool inForce)
{
    if (record.kind == 'C') return "";
    // A folder the run made may be one of them: a tree's that was not there.
    if (!IsBelowAny(record.path, roots, record.kind == 'D'))
        return record.path + " lies outside the directories the update writes";
    if (record.kind != 'K') return "";
    std::string keptName = record.kept.substr(FolderOf(record.kept).size());
    if (FolderOf(record.kept) != FolderOf(record.path) || keptName.compare(0, sizeof kKeptPrefix - 1, kKeptPrefix) != 0)
        return record.kept + " is not a kept file beside " + record.path;
    if (!inForce) return "";
    switch (undo::LookAt(record.kept.c_str(), record.state)) {
    case undo::Look::other:
        // A new file that had taken the kept name to be swapped in, and
        // never was: the file kept is still at its path.
        if (undo::LookAt(record.path.c_str(), record.state) == undo::Look::same) return "";
        return record.kept + " is not the file kept of " + record.path;
    case undo::Look::unknown:
        return record.kept + " cannot be looked at (" + failure::LastReason() + ")";
    default:
        return "";
    }
}

struct UndoTally {
    unsigned restored = 0;
    unsigned removed = 0;
    bool left = false;
};

void Left(UndoTally* tally, const std::string& text)
{
    tally->left = true;
    report::Note("rollback", ("left " + text).c_str());
}

void UndoRecord(const Record& record, UndoTally* tally)
{
    LPCSTR path = record.path.c_str();
    switch (record.kind) {
    case 'K': {
        undo::Look there = undo::LookAt(path, record.state);
        undo::Look kept = undo::LookAt(record.kept.c_str(), record.state);
        if (there == undo::Look::unknown || kept == undo::Look::unknown) {
            Left(tally, record.path + ": cannot be looked at, its old bytes may be in " + record.kept + " (reason: " +
                            failure::LastReason() + ")");
        } else if (there == undo::Look::same) {
            // The change never came: the kept name is a second name of the
            // file that is there, which a rename onto it would leave, or
            // the new file that was to be swapped in.
            if (kept != undo::Look::absent && !undo::RemoveEntry(record.kept.c_str()))
                Left(tally, record.kept + ": beside " + record.path + ", not removed (reason: " +
                                failure::LastReason() + ")");
            // Its mode may have changed in place, as a read-only file is
            // made writable for its copy.
            if (!undo::RestoreState(path, record.state))
                Left(tally, record.path + ": its mode, owner or times not restored (reason: " +
                                failure::LastReason() + ")");
        } else if (kept == undo::Look::same) {
            if (undo::RestoreFile(record.kept.c_str(), path, record.state)) {
                ++tally->restored;
                report::Changed(Change::restored, path);
            } else {
                Left(tally, record.path + ": its old bytes are in " + record.kept + " (reason: " +
                                failure::LastReason() + ")");
            }
        } else {
            // The file was not kept, and it is no longer the one recorded.
            Left(tally, record.path + ": its old bytes are lost");
        }
        return;
    }
    case 'N':
        if (undo::EntryAt(path) != undo::Entry::file) return;
        if (undo::RemoveEntry(path)) {
            ++tally->removed;
            report::Changed(Change::removed, path);
        } else {
            Left(tally, record.path + ": new, not removed (reason: " + failure::LastReason() + ")");
        }
        return;
    case 'D':
        if (undo::EntryAt(path) != undo::Entry::directory) return;
        if (undo::RemoveEmptyDirectory(path)) {
            ++tally->removed;
            report::Changed(Change::removed, path);
        } else {
            Left(tally, record.path + ": a new folder, not removed (reason: " + failure::LastReason() + ")");
        }
        return;
    }
}

// A record under which nothing changed: only its kept name, where it is
// the file recorded, goes.
void DropRecord(const Record& record, UndoTally* tally)
{
    if (record.kind == 'K' && undo::RemoveIfSame(record.kept.c_str(), record.state) == undo::Look::unknown)
        Left(tally, record.kept + ": a second name of " + record.path + ", not removed (reason: " +
                        failure::LastReason() + ")");
}

// Which records to act on, one flag a record in their order. A record of a path that a later
// one names again was superseded by it: the later one tells what the path
// held before its change (a copy kept in place of a link, or a file
// recorded ahead that had changed by the time its turn came). Not in force
// either: a copy that never took its kept name (the run ended before it
// did, and before its change), and a record made ahead whose turn never
// came.
std::vector<bool> RecordsInForce(const std::vector<Record>& records)
{
    std::vector<bool> inForce(records.size(), false);
    std::set<std::string> paths;
    for (std::size_t i = records.size(); i-- > 0;) {
        const Record& record = records[i];
        if (record.kind == 'C' || !record.reached) continue;
        if (record.kind == 'K' && record.state.copied && undo::EntryAt(record.kept.c_str()) == undo::Entry::absent)
            continue;
        inForce[i] = paths.insert(FoldedPath(record.path)).second;
    }
    return inForce;
}

// The records undone last to first; of those not in force only the kept
// names that are still the files recorded go.
UndoTally UndoRecords(const std::vector<Record>& records, const std::vector<bool>& inForce)
{
    UndoTally tally;
    for (std::size_t i = records.size(); i-- > 0;) {
        if (inForce[i])
            UndoRecord(records[i], &tally);
        else
            DropRecord(records[i], &tally);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%u restored, %u removed", tally.restored, tally.removed);
    report::Note("rolled back", text);
    return tally;
}

// The kept files of a run that landed, and its journal. Where the journal
// is marked as landed it goes last, and stays while a kept file does, for
// the next start to clear away; unmarked it goes first, so that no start
// undoes a run that landed.
void ClearAway(const std::string& journalPath, const std::vector<Record>& records, bool marked)
{
    auto remove = [](const std::string& path) {
        if (undo::RemoveEntry(path.c_str())) return true;
        report::Warning(("Could not remove " + path).c_str(), failure::LastReason().c_str());
        return false;
    };
    if (!marked && !remove(journalPath)) return;
    bool cleared = true;
    for (const Record& record : records) {
        // A kept name that is gone, or not the file recorded, is not ours.
        if (record.kind != 'K' || undo::RemoveIfSame(record.kept.c_str(), record.state) != undo::Look::unknown)
            continue;
        report::Warning(("Could not remove " + record.kept).c_str(), failure::LastReason().c_str());
        cleared = false;
    }
    if (marked && cleared) remove(journalPath);
}

// Nothing is in a folder this run made but what it put there. The answer
// for the folder last asked about holds while no folder is added: a tree's
// files come folder by folder.
bool InMadeFolder(const std::string& path)
{
    OpenJournal::FolderAsked& last = g_journal->lastAsked;
    std::size_t cut = LastSeparator(path);
    std::size_t length = cut == std::string::npos ? 0 : cut;
    std::size_t made = g_journal->madeFolders.size();
    if (last.madeFolders == made && last.folder.compare(0, std::string::npos, path, 0, length) == 0) return last.made;
    last.folder.assign(path, 0, length);
    last.made = g_journal->madeFolders.count(FoldedPath(last.folder)) != 0;
    last.madeFolders = made;
    return last.made;
}

// Every append is on disk, with all before it, when it returns.
bool Append(const std::string& lines) { return g_journal->file.Append(lines); }

// The record taken into the run's list under its path.
void Take(Record record)
{
    if (record.kind == 'D') g_journal->madeFolders.insert(FoldedPath(record.path));
    if (!record.reached) ++g_journal->unreached;
    if (record.keptByCommit) ++g_journal->keptByCommits;
    g_journal->journaled.Put(record.path, g_journal->records.size());
    g_journal->records.push_back(std::move(record));
}

bool AppendRecord(const Record& record)
{
    if (!Append(RecordLine(record))) return false;
    Take(record);
    return true;
}

BOOL Broken(LPCSTR format, LPCSTR path)
{
    g_journal->broken = true;
    report::KeepSystemReason();
    ShowError(FormatMessageText(format, path));
    return FALSE;
}

// A name for a kept file in the folder of path that no other run has
// used. The link or copy is never made over something at that name: the
// keep then fails, and the change with it.
std::string KeptName(const std::string& path)
{
    return FolderOf(path) + g_journal->keptTag + std::to_string(g_journal->keptCount++);
}

// A tag for this run's kept names that no run before it can have foreseen.
std::string KeptTag()
{
    std::uint32_t drawn = 0;
    try {
        drawn = std::random_device()();
    } catch (const std::exception&) {
        drawn = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    drawn ^= static_cast<std::uint32_t>(sys::GetCurrentProcessId()) * 2654435761u;
    char tag[32];
    std::snprintf(tag, sizeof tag, "%s%08lx-", kKeptPrefix, static_cast<unsigned long>(drawn));
    return tag;
}

// The file of a record that is on disk kept under the record's kept name.
// A copy in place of a link is recorded as what it is before it takes the
// name.
BOOL KeepRecorded(Record& record)
{
    bool recorded = true;
    auto recordCopy = [&record, &recorded](const undo::KeptState& copy) {
        record.state = copy;
        recorded = Append(RecordLine(record));
        return recorded ? TRUE : FALSE;
    };
    if (undo::KeepFile(record.path.c_str(), record.kept.c_str(), &record.state, recordCopy)) return TRUE;
    return Broken(recorded ? "Could not keep %s for the rollback" : "Could not record %s for the rollback",
                  record.path.c_str());
}

// What a change of the file or folder at path needs: a folder or a file
// recorded as new where nothing is (in a folder this run made nothing was
// there before it), a file that is there kept. `none` where nothing is to
// be kept: a folder there already, or something other than a file, whose
// write fails or goes where nothing is kept; `unreadable` for a file whose
// state cannot be read.
enum class Needed { record, none, unreadable };
Needed RecordFor(std::string path, bool directory, Record* record)
{
    record->path = std::move(path);
    const std::string& given = record->path;
    undo::Entry there = undo::Entry::absent;
    if (!InMadeFolder(given) && !undo::ReadEntry(given.c_str(), &there, &record->state)) return Needed::unreadable;
    if (directory || there == undo::Entry::absent) {
        record->kind = directory ? 'D' : 'N';
        return there == undo::Entry::absent ? Needed::record : Needed::none;
    }
    if (there != undo::Entry::file) return Needed::none;
    record->kind = 'K';
    record->kept = KeptName(given);
    return Needed::record;
}

// A change at path recorded in its turn: its record on disk and a file
// there kept before the change, or by a copy's commit where `byCommit`.
// The state is recorded before the file is kept, so that a kill between
// the two leaves nothing the journal does not name.
BOOL RecordInTurn(LPCSTR path, bool directory, bool byCommit = false)
{
    Record record;
    switch (RecordFor(path, directory, &record)) {
    case Needed::none:
        g_journal->journaled.Put(path, kNone);
        return TRUE;
    case Needed::unreadable:
        return Broken("Could not record %s for the rollback", path);
    case Needed::record:
        break;
    }
    record.keptByCommit = record.kind == 'K' && byCommit && g_journal->commitsKeep;
    if (!AppendRecord(record)) return Broken("Could not record %s for the rollback", path);
    const Record& recorded = g_journal->records.back();
    return recorded.kind == 'K' && !recorded.keptByCommit ? KeepRecorded(g_journal->records.back()) : TRUE;
}

// A file about to be deleted kept, wherever it lies.
BOOL Keep(LPCSTR path)
{
    Record record;
    record.kind = 'K';
    record.path = path;
    record.kept = KeptName(path);
    if (!undo::ReadState(path, &record.state) || !AppendRecord(record))
        return Broken("Could not record %s for the rollback", path);
    return KeepRecorded(g_journal->records.back());
}

// The record a target listed ahead needs; FALSE for one already recorded,
// or one to leave to its turn.
bool RecordAhead(TargetAhead& target, Record* record)
{
    if (g_journal->journaled.Find(target.path)) return false;
    record->reached = false;
    if (RecordFor(std::move(target.path), target.directory, record) != Needed::record) return false;
    record->keptByCommit = record->kind == 'K' && g_journal->commitsKeep;
    return true;
}

// The records of a group of targets, on disk with one wait, then their
// files kept, where their copies' commits do not keep them. FALSE once the
// journal is broken.
bool RecordGroup(std::vector<TargetAhead>& targets)
{
    std::size_t first = g_journal->records.size();
    // Room made once for the whole group, not grown entry by entry.
    g_journal->journaled.Reserve(targets.size());
    g_journal->records.reserve(first + targets.size());
    std::string lines;
    std::size_t bytes = 0;  // the lines' own, when no byte needs its escape
    for (const TargetAhead& target : targets) bytes += target.path.size() + 3;
    lines.reserve(bytes);
    for (TargetAhead& target : targets) {
        Record record;
        if (!RecordAhead(target, &record)) continue;
        AppendRecordLine(record, &lines);
        Take(std::move(record));
    }
    if (lines.empty()) return true;
    if (!Append(lines)) return Broken("Could not record %s for the rollback", g_journal->records[first].path.c_str());
    for (std::size_t i = first; i < g_journal->records.size(); ++i)
        if (g_journal->records[i].kind == 'K' && !g_journal->records[i].keptByCommit &&
            !KeepRecorded(g_journal->records[i]))
            return false;
    return true;
}

// The next group of the tree's targets recorded, when the groups so far
// have mostly been come to: a copy that goes its own way (files found
// unchanged, a listing that changed) has its files recorded one by one.
void RecordNextGroup()
{
    OpenJournal& journal = *g_journal;
    if (!journal.ahead || journal.unreached > journal.group / 4) return;
    std::vector<TargetAhead> targets;
    if (!journal.ahead->Next(journal.group, &targets)) journal.ahead = nullptr;
    journal.group = std::min(journal.group * kGroupGrowth, kLargestGroup);
    RecordGroup(targets);
}

// The record at index (the last of its path), come to now: TRUE when it
// still holds, so that the change may go on under it. One recorded ahead is
// checked against what is there now; should that have changed since, the
// record is set aside as one nothing changed under, and FALSE has the path
// recorded anew.
bool ComeTo(std::size_t index)
{
    if (index == kNone) return true;
    Record& record = g_journal->records[index];
    if (record.reached) return true;
    g_journal->nextAhead = std::max(g_journal->nextAhead, index + 1);
    LPCSTR path = record.path.c_str();
    bool holds = record.kind == 'D' ||
                 (record.kind == 'K' ? undo::LookAt(path, record.state) == undo::Look::same
                                     : InMadeFolder(record.path) || undo::EntryAt(path) == undo::Entry::absent);
    if (g_journal->unreached > 0) --g_journal->unreached;
    if (!holds) {
        g_journal->journaled.Erase(record.path);
        return false;
    }
    record.reached = true;
    return true;
}

// The next record ahead where it is path's, as it is while the copy goes
// the way its tree was listed: found without a look-up. kNone else.
std::size_t NextAheadIs(LPCSTR path)
{
    OpenJournal& journal = *g_journal;
    while (journal.nextAhead < journal.records.size() && journal.records[journal.nextAhead].reached)
        ++journal.nextAhead;
    if (journal.nextAhead == journal.records.size()) return kNone;
    return journal.records[journal.nextAhead].path == path ? journal.nextAhead : kNone;
}

// TRUE when path has its record, made before now or in the group made now.
bool Recorded(LPCSTR path)
{
    std::size_t next = NextAheadIs(path);
    if (next != kNone) return ComeTo(next);
    std::string given = path;
    const std::size_t* found = g_journal->journaled.Find(given);
    if (!found) {
        RecordNextGroup();
        found = g_journal->journaled.Find(given);
    }
    return found && ComeTo(*found);
}

// The record's file kept, or to be kept now: no commit is to keep it.
void KeptNotByCommit(Record& record)
{
    if (record.keptByCommit) --g_journal->keptByCommits;
    record.keptByCommit = false;
}

// The index of path's record where its file waits for a commit to keep
// it; kNone where none does.
std::size_t WaitingForCommit(const std::string& path)
{
    const std::size_t* found = g_journal->journaled.Find(path);
    if (!found || *found == kNone) return kNone;
    return g_journal->records[*found].keptByCommit ? *found : kNone;
}

// The file of path's record kept now, where its copy's commit was to keep
// it: path is about to change otherwise (its profile rewritten, deleted).
BOOL KeepNowIfByCommit(const std::string& path)
{
    std::size_t index = WaitingForCommit(path);
    if (index == kNone) return TRUE;
    KeptNotByCommit(g_journal->records[index]);
    return KeepRecorded(g_journal->records[index]);
}

// What the commit of a copy to target keeps: the file its record is to
// keep, where it has not been kept yet.
BOOL KeepingOfCommit(LPCSTR target, stage::Keeping* keeping)
{
    if (!g_journal || g_journal->keptByCommits == 0) return FALSE;
    std::size_t index = WaitingForCommit(target);
    if (index == kNone) return FALSE;
    const Record& record = g_journal->records[index];
    keeping->keptPath = record.kept;
    keeping->state = record.state;
    keeping->swapped = [index] { KeptNotByCommit(g_journal->records[index]); };
    keeping->keepNow = [index] {
        KeptNotByCommit(g_journal->records[index]);
        return KeepRecorded(g_journal->records[index]);
    };
    return TRUE;
}

BOOL ShouldStop()
{
    if (g_stopAsked) g_journal->stopped = true;
    return g_journal->broken || g_journal->stopped;
}

}  // namespace

void SetRollback(BOOL rollback) { g_rollback = rollback; }

BOOL RollbackAsked() { return g_rollback; }

CRunJournal::~CRunJournal()
{
    stage::SetKeeper(nullptr);
    g_journal.reset();
    g_stopAsked = false;
}

BOOL CRunJournal::Open(const CString& systemDir)
{
    g_journal.reset(new OpenJournal);
    g_journal->keptTag = KeptTag();
    g_journal->commitsKeep = stage::CommitsKeep() != FALSE;
    for (unsigned n = 0;; ++n) {
        char name[48];
        std::snprintf(name, sizeof name, "%s%lx-%u", kJournalPrefix,
                      static_cast<unsigned long>(sys::GetCurrentProcessId()), n);
        g_journal->path = static_cast<LPCSTR>(JoinPath(systemDir, name));
        if (undo::EntryAt(g_journal->path.c_str()) != undo::Entry::absent) continue;
        if (!g_journal->file.Create(g_journal->path.c_str())) break;
        if (g_journal->file.Append(std::string(kHeader) + "\n")) {
            if (g_journal->commitsKeep) stage::SetKeeper(KeepingOfCommit);
            return TRUE;
        }
        std::string reason = failure::LastReason();
        g_journal->file.Close();
        undo::RemoveEntry(g_journal->path.c_str());
        report::SetFailureReason(reason.c_str());
        ShowError(FormatMessageText("Could not make the rollback journal %s", g_journal->path.c_str()));
        g_journal.reset();
        return FALSE;
    }
    report::KeepSystemReason();
    ShowError(FormatMessageText("Could not make the rollback journal %s", g_journal->path.c_str()));
    g_journal.reset();
    return FALSE;
}

void CRunJournal::Commit()
{
    if (!g_journal) return;
    stage::SetKeeper(nullptr);
    Record landed;
    landed.kind = 'C';
    // Once the mark is on disk the next start clears the journal away
    // rather than undo a run that landed.
    bool marked = Append(RecordLine(landed));
    g_journal->file.Close();
    ClearAway(g_journal->path, g_journal->records, marked);
    g_journal.reset();
}

UndoResult CRunJournal::Undo()
{
    if (!g_journal) return UndoResult::complete;
    stage::SetKeeper(nullptr);
    std::unique_ptr<OpenJournal> journal = std::move(g_journal);
    journal->file.Close();
    UndoTally tally = UndoRecords(journal->records, RecordsInForce(journal->records));
    if (tally.left) return UndoResult::incomplete;
    if (!undo::RemoveEntry(journal->path.c_str()))
        report::Warning(("Could not remove " + journal->path).c_str(), failure::LastReason().c_str());
    return UndoResult::complete;
}

BOOL journal::BeforeWrite(LPCSTR path)
{
    if (!g_journal) return TRUE;
    if (ShouldStop()) return FALSE;
    if (Recorded(path)) return KeepNowIfByCommit(path);
    return g_journal->broken ? FALSE : RecordInTurn(path, false);
}

BOOL journal::BeforeCopy(LPCSTR path)
{
    if (!g_journal) return TRUE;
    if (ShouldStop()) return FALSE;
    if (Recorded(path)) return TRUE;
    return g_journal->broken ? FALSE : RecordInTurn(path, false, true);
}

BOOL journal::BeforeDelete(LPCSTR path)
{
    if (!g_journal) return TRUE;
    if (ShouldStop()) return FALSE;
    if (undo::EntryAt(path) != undo::Entry::file) return TRUE;
    const std::size_t* found = g_journal->journaled.Find(path);
    if (found && ComeTo(*found)) return KeepNowIfByCommit(path);
    return Keep(path);
}

BOOL journal::BeforeMakeDirectory(LPCSTR path)
{
    if (!g_journal) return TRUE;
    if (ShouldStop()) return FALSE;
    if (Recorded(path)) return TRUE;
    return g_journal->broken ? FALSE : RecordInTurn(path, true);
}

journal::TreeRecords::TreeRecords(LPCSTR sourceDir, LPCSTR targetDir, BOOL keepExisting)
{
    if (!g_journal) return;
    m_tree.reset(new TreeAhead(sourceDir, targetDir, keepExisting));
    g_journal->tree = m_tree.get();
    g_journal->ahead = m_tree.get();
    g_journal->group = kFirstGroup;
    g_journal->unreached = 0;
}

journal::TreeRecords::~TreeRecords()
{
    if (!g_journal || g_journal->tree != m_tree.get()) return;
    g_journal->tree = nullptr;
    g_journal->ahead = nullptr;
}

std::shared_ptr<const SourceListing> journal::ListingAhead(LPCSTR sourceDir)
{
    if (!g_journal || !g_journal->tree) return nullptr;
    return g_journal->tree->TakeListing(sourceDir);
}

BOOL journal::MustStop() { return g_journal && ShouldStop(); }

BOOL journal::Failed() { return g_journal && g_journal->broken; }

void journal::AskToStop() { g_stopAsked = true; }

BOOL journal::StopAsked() { return g_stopAsked; }

namespace {

// One journal found at start. FALSE when it was refused or left something.
BOOL FinishLeftRun(const std::string& path, const std::vector<CString>& roots)
{
    std::string text;
    std::string why;
    std::vector<Record> records;
    std::vector<bool> inForce;
    if (!undo::IsTrustedJournal(path.c_str()) || !undo::ReadWholeFile(path.c_str(), &text))
        why = failure::LastReason();
    else if (ParseJournal(text, &records, &why)) {
        inForce = RecordsInForce(records);
        for (std::size_t i = 0; i < records.size() && why.empty(); ++i) why = Refusal(records[i], roots, inForce[i]);
    }
    if (!why.empty()) {
        report::Note("rollback", ("refused " + path + ": " + why).c_str());
        ShowError(FormatMessageText("The journal %s of an unfinished update is not to be trusted; nothing was done",
                                    path.c_str()));
        return FALSE;
    }
    if (!records.empty() && records.back().kind == 'C') {
        report::Note("rollback", ("clearing away the journal of a run that landed: " + path).c_str());
        ClearAway(path, records, true);
        return TRUE;
    }
    report::Note("rollback", ("undoing the unfinished update recorded in " + path).c_str());
    // A run killed while it wrote may have left temporaries where it wrote.
    std::set<std::string> folders;
    for (const Record& record : records)
        if (record.kind != 'C') folders.insert(record.kind == 'D' ? record.path : FolderOf(record.path));
    for (const std::string& folder : folders) undo::RemoveLeftTemporaries(folder.c_str());
    if (UndoRecords(records, inForce).left) {
        ShowError(FormatMessageText("The unfinished update recorded in %s could not be undone; nothing was done",
                                    path.c_str()));
        return FALSE;
    }
    if (!undo::RemoveEntry(path.c_str()))
        report::Warning(("Could not remove " + path).c_str(), failure::LastReason().c_str());
    return TRUE;
}

}  // namespace

BOOL FinishLeftRuns(const CString& systemDir, const std::vector<CString>& roots)
{
    std::vector<std::string> journals;
    if (!sys::SetCurrentDirectoryA(systemDir)) return TRUE;
    sys::FindData entry;
    std::intptr_t find = sys::_findfirst("*.*", &entry);
    for (BOOL more = find != -1; more; more = sys::_findnext(find, &entry) == 0) {
        if (entry.refused.empty() && std::string(entry.name).compare(0, sizeof kJournalPrefix - 1, kJournalPrefix) == 0)
            journals.push_back(static_cast<LPCSTR>(JoinPath(systemDir, entry.name)));
    }
    if (find != -1) sys::_findclose(find);
    for (const std::string& journal : journals)
        if (!FinishLeftRun(journal, roots)) return FALSE;
    return TRUE;
}
