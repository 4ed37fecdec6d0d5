#include "rollback.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "message.h"
#include "paths.h"
#include "platform/failure.h"
#include "platform/sys.h"
#include "platform/undo_files.h"
#include "report.h"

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
};

BOOL g_rollback = FALSE;
std::atomic<bool> g_stopAsked{false};

// The journal the hooks write to, while a run under /ROLLBACK has one open;
// used by the worker thread alone.
struct OpenJournal {
    std::string path;
    undo::DurableFile file;
    std::vector<Record> records;
    std::set<std::string> journaled;  // paths already kept or recorded as new
    std::set<std::string> madeFolders;  // folders this run made, as FoldedPath gives them
    unsigned keptCount = 0;
    bool broken = false;  // a record could not be written
    bool stopped = false;
};
std::unique_ptr<OpenJournal> g_journal;

// Bytes that would end a field or a line, and the escape itself, as %XX.
std::string Escaped(const std::string& text)
{
    std::string escaped;
    for (unsigned char ch : text) {
        if (ch < 0x20 || ch == 0x7f || ch == '%') {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", ch);
            escaped += code;
        } else {
            escaped += static_cast<char>(ch);
        }
    }
    return escaped;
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

std::string RecordLine(const Record& record)
{
    std::string line(1, record.kind);
    if (record.kind != 'C') line += "\t" + Escaped(record.path);
    if (record.kind == 'K') line += "\t" + Escaped(record.kept) + "\t" + undo::StateText(record.state);
    return line + "\n";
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

std::string FoldedPath(std::string path)
{
    for (char& ch : path) {
        if (ch == '/') ch = '\\';
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return path;
}

// The folder part of a path, with its separator.
std::string FolderOf(const std::string& path)
{
    std::size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? "" : path.substr(0, cut + 1);
}

// TRUE when path lies below root (letter case and separators as Windows
// takes them), with no empty, "." or ".." part on the way down.
bool IsBelow(const std::string& path, const std::string& root)
{
    std::string folded = FoldedPath(path);
    std::string base = FoldedPath(root);
    while (!base.empty() && base.back() == '\\') base.pop_back();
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

bool IsBelowAny(const std::string& path, const std::vector<CString>& roots)
{
    for (const CString& root : roots)
        if (IsBelow(path, static_cast<LPCSTR>(root))) return true;
    return false;
}

// Why a record of a journal found at start is not to be acted on; "" when
// it may be. The kept file is looked at where the record is in force.
std::string Refusal(const Record& record, const std::vector<CString>& roots, bool inForce)
{
    if (record.kind == 'C') return "";
    if (!IsBelowAny(record.path, roots)) return record.path + " lies outside the directories the update writes";
    if (record.kind != 'K') return "";
    std::string keptName = record.kept.substr(FolderOf(record.kept).size());
    if (FolderOf(record.kept) != FolderOf(record.path) || keptName.compare(0, sizeof kKeptPrefix - 1, kKeptPrefix) != 0)
        return record.kept + " is not a kept file beside " + record.path;
    if (!inForce) return "";
    switch (undo::LookAt(record.kept.c_str(), record.state)) {
    case undo::Look::other:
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
            // file that is there, which a rename onto it would leave.
            if (kept == undo::Look::same && !undo::RemoveEntry(record.kept.c_str()))
                Left(tally, record.kept + ": a second name of " + record.path + ", not removed (reason: " +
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

// The records to act on, last to first. A record whose kept file a later
// one names again was superseded by it, unless that one is of a copy that
// never took the kept name: the run ended before it did, and before its
// change.
std::vector<const Record*> RecordsInForce(const std::vector<Record>& records)
{
    std::vector<const Record*> inForce;
    std::set<std::string> kept;
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        if (record->kind == 'K' && record->state.copied &&
            undo::EntryAt(record->kept.c_str()) == undo::Entry::absent)
            continue;
        if (record->kind == 'K' && !kept.insert(record->kept).second) continue;
        inForce.push_back(&*record);
    }
    return inForce;
}

// The records undone last to first.
UndoTally UndoRecords(const std::vector<Record>& records)
{
    UndoTally tally;
    for (const Record* record : RecordsInForce(records)) UndoRecord(*record, &tally);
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
        if (record.kind != 'K') continue;
        switch (undo::LookAt(record.kept.c_str(), record.state)) {
        case undo::Look::same:
            cleared = remove(record.kept) && cleared;
            break;
        case undo::Look::unknown:
            report::Warning(("Could not look at " + record.kept).c_str(), failure::LastReason().c_str());
            cleared = false;
            break;
        default:
            break;  // gone, or not ours
        }
    }
    if (marked && cleared) remove(journalPath);
}

// A file or folder made in a folder this run made is recorded without
// waiting for the disk: should a power cut lose its record while the entry
// stays, that folder is not empty and the undo leaves it, logged, rather
// than remove what it does not know. Every other record is on disk before
// its change.
bool InMadeFolder(const std::string& path)
{
    std::string folder = FoldedPath(FolderOf(path));
    if (!folder.empty()) folder.pop_back();
    return g_journal->madeFolders.count(folder) != 0;
}

bool Append(const Record& record)
{
    bool inMadeFolder = (record.kind == 'N' || record.kind == 'D') && InMadeFolder(record.path);
    if (record.kind == 'D') g_journal->madeFolders.insert(FoldedPath(record.path));
    if (g_journal->file.Append(RecordLine(record), !inMadeFolder)) {
        g_journal->records.push_back(record);
        return true;
    }
    return false;
}

BOOL Broken(LPCSTR format, LPCSTR path)
{
    g_journal->broken = true;
    report::KeepSystemReason();
    ShowError(FormatMessageText(format, path));
    return FALSE;
}

// A name for a kept file in the folder of path that nothing has.
std::string KeptName(const std::string& path)
{
    for (;;) {
        char tag[48];
        std::snprintf(tag, sizeof tag, "%s%lx-%u", kKeptPrefix, static_cast<unsigned long>(sys::GetCurrentProcessId()),
                      g_journal->keptCount++);
        std::string kept = FolderOf(path) + tag;
        if (undo::EntryAt(kept.c_str()) == undo::Entry::absent) return kept;
    }
}

// The state is recorded before the link is made, so that a kill between the
// two leaves nothing the journal does not name.
BOOL Keep(LPCSTR path)
{
    Record record;
    record.kind = 'K';
    record.path = path;
    record.kept = KeptName(path);
    if (!undo::ReadState(path, &record.state) || !Append(record))
        return Broken("Could not record %s for the rollback", path);
    // A copy in place of a link is recorded as what it is before it takes
    // the kept name.
    bool recorded = true;
    auto recordCopy = [&record, &recorded](const undo::KeptState& copy) {
        record.state = copy;
        recorded = Append(record);
        return recorded ? TRUE : FALSE;
    };
    if (!undo::KeepFile(path, record.kept.c_str(), &record.state, recordCopy))
        return Broken(recorded ? "Could not keep %s for the rollback" : "Could not record %s for the rollback", path);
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
    g_journal.reset();
    g_stopAsked = false;
}

BOOL CRunJournal::Open(const CString& systemDir)
{
    g_journal.reset(new OpenJournal);
    for (unsigned n = 0;; ++n) {
        char name[48];
        std::snprintf(name, sizeof name, "%s%lx-%u", kJournalPrefix,
                      static_cast<unsigned long>(sys::GetCurrentProcessId()), n);
        g_journal->path = static_cast<LPCSTR>(JoinPath(systemDir, name));
        if (undo::EntryAt(g_journal->path.c_str()) != undo::Entry::absent) continue;
        if (!g_journal->file.Create(g_journal->path.c_str())) break;
        if (g_journal->file.Append(std::string(kHeader) + "\n")) return TRUE;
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
    Record landed;
    landed.kind = 'C';
    // Once the mark is on disk the next start clears the journal away
    // rather than undo a run that landed.
    bool marked = Append(landed);
    g_journal->file.Close();
    ClearAway(g_journal->path, g_journal->records, marked);
    g_journal.reset();
}

UndoResult CRunJournal::Undo()
{
    if (!g_journal) return UndoResult::complete;
    std::unique_ptr<OpenJournal> journal = std::move(g_journal);
    journal->file.Close();
    UndoTally tally = UndoRecords(journal->records);
    if (tally.left) return UndoResult::incomplete;
    if (!undo::RemoveEntry(journal->path.c_str()))
        report::Warning(("Could not remove " + journal->path).c_str(), failure::LastReason().c_str());
    return UndoResult::complete;
}

BOOL journal::BeforeWrite(LPCSTR path)
{
    if (!g_journal) return TRUE;
    if (ShouldStop()) return FALSE;
    if (!g_journal->journaled.insert(FoldedPath(path)).second) return TRUE;
    // In a folder this run made, nothing was there before it.
    undo::Entry there = InMadeFolder(path) ? undo::Entry::absent : undo::EntryAt(path);
    switch (there) {
    case undo::Entry::file:
        return Keep(path);
    case undo::Entry::absent: {
        Record record;
        record.kind = 'N';
        record.path = path;
        return Append(record) ? TRUE : Broken("Could not record %s for the rollback", path);
    }
    default:
        // A folder or a device holds no installed file: its write fails or
        // goes where nothing is kept.
        return TRUE;
    }
}

BOOL journal::BeforeDelete(LPCSTR path)
{
    if (!g_journal) return TRUE;
    if (ShouldStop()) return FALSE;
    if (undo::EntryAt(path) != undo::Entry::file) return TRUE;
    if (!g_journal->journaled.insert(FoldedPath(path)).second) return TRUE;
    return Keep(path);
}

BOOL journal::BeforeMakeDirectory(LPCSTR path)
{
    if (!g_journal) return TRUE;
    if (ShouldStop()) return FALSE;
    if (!InMadeFolder(path) && undo::EntryAt(path) != undo::Entry::absent) return TRUE;
    Record record;
    record.kind = 'D';
    record.path = path;
    return Append(record) ? TRUE : Broken("Could not record %s for the rollback", path);
}

BOOL journal::MustStop() { return g_journal && ShouldStop(); }

void journal::AskToStop() { g_stopAsked = true; }

BOOL journal::StopAsked() { return g_stopAsked; }

namespace {

// One journal found at start. FALSE when it was refused or left something.
BOOL FinishLeftRun(const std::string& path, const std::vector<CString>& roots)
{
    std::string text;
    std::string why;
    std::vector<Record> records;
    if (!undo::IsTrustedJournal(path.c_str()) || !undo::ReadWholeFile(path.c_str(), &text))
        why = failure::LastReason();
    else if (ParseJournal(text, &records, &why)) {
        std::vector<const Record*> inForce = RecordsInForce(records);
        for (const Record& record : records)
            if (why.empty())
                why = Refusal(record, roots, std::find(inForce.begin(), inForce.end(), &record) != inForce.end());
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
    if (UndoRecords(records).left) {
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
