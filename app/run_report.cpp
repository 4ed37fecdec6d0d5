/*
 * Turns the facts and the record of a run into one indented JSON text. Document lays down the
 * members in a fixed order and fetches each list from the record as a copy, StageDocument and
 * TotalsDocument build the nested objects, and Utf8 converts texts held in the system's encoding.
 * ReportDocument writes the result out and answers failure with an empty string.
 */
#include "run_report.h"

#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/utf8.h"

namespace {

using Json = nlohmann::ordered_json;

// The version of the document's layout; it grows only by members added.
constexpr int kFormat = 1;

// For texts such as paths, reasons and messages; a new member holding one of these needs it too.
std::string Utf8(const std::string& text) { return utf8::FromSystemText(text.c_str()); }

Json StageDocument(const CRunRecord::StageRecord& stage)
{
    const StageTally& t = stage.tally;
    // The library makes an object of a braced list only while every element is a pair that starts
    // with a string. One element of another shape would turn the whole into an array. The ordered
    // type keeps the members as listed here.
    return Json{
        {"name", Utf8(stage.name)},
        {"completed", stage.completed},
        {"files_copied", t.filesCopied},
        {"files_expanded", t.filesExpanded},
        {"files_kept", t.filesKept},
        {"directories_made", t.directoriesMade},
        {"bytes_written", t.bytesWritten},
        {"values_written", t.valuesWritten},
        {"files_deleted", t.filesDeleted},
        {"moved_aside", t.filesMovedAside},
        {"replaced_at_restart", t.filesReplacedAtRestart},
        {"deleted_at_restart", t.filesDeletedAtRestart},
    };
}

Json TotalsDocument(const CRunRecord::Totals& totals)
{
    return Json{
        {"new", totals.created},         {"replaced", totals.replaced}, {"expanded", totals.expanded},
        {"unchanged", totals.unchanged}, {"kept", totals.kept},         {"deleted", totals.deleted},
        {"bytes", totals.bytes},
    };
}

Json Document(const RunFacts& facts, const CRunRecord& record)
{
    Json document{
        {"format", kFormat},
        {"version", facts.version},
        {"command_line", Utf8(facts.commandLine)},
        {"directories",
         {
             {"source", Utf8(facts.sourceDir)},
             {"system", Utf8(facts.systemDir)},
             {"windows", Utf8(facts.windowsDir)},
             {"windows_system", Utf8(facts.windowsSystemDir)},
         }},
        {"start", facts.start},
        {"end", facts.end},
        {"elapsed_seconds", facts.elapsedSeconds},
        {"outcome", facts.outcome},
        {"reason", Utf8(facts.reason)},
        {"status", facts.status},
        {"exit_status", facts.exitStatus},
        {"totals", TotalsDocument(record.GetTotals())},
    };
    // Started as an array on purpose: a default Json would be written as null when there are no
    // stages, where a reader expects []. The same holds for the lists below.
    Json stages = Json::array();
    for (const CRunRecord::StageRecord& stage : record.Stages()) stages.push_back(StageDocument(stage));
    document["stages"] = std::move(stages);
    Json files = Json::array();
    for (const CRunRecord::FileRecord& file : record.Files())
        files.push_back(
            {{"change", ChangeWord(file.change)}, {"path", Utf8(file.path)}, {"detail", Utf8(file.detail)}});
    document["files"] = std::move(files);
    Json messages = Json::array();
    for (const CRunRecord::MessageRecord& message : record.Messages())
        messages.push_back(
            {{"text", Utf8(message.text)}, {"reason", Utf8(message.reason)}, {"file", Utf8(message.file)}});
    document["messages"] = std::move(messages);
    // Because this is already an array, the two-member list pushed below is added as one object
    // with "text" and "reason".
    Json warnings = Json::array();
    for (const CRunRecord::WarningRecord& warning : record.Warnings())
        warnings.push_back({{"text", Utf8(warning.text)}, {"reason", Utf8(warning.reason)}});
    document["warnings"] = std::move(warnings);
    Json inUse = Json::array();
    for (const CRunRecord::InUseRecord& file : record.InUse())
        inUse.push_back({{"path", Utf8(file.path)}, {"what", Utf8(file.what)}, {"reason", Utf8(file.reason)}});
    document["in_use"] = std::move(inUse);
    return document;
}

}  // namespace

std::string ReportDocument(const RunFacts& facts, const CRunRecord& record)
{
    try {
        // Without the replace handler, dump throws on a byte that is not UTF-8, and one odd file
        // name would cost the whole report.
        return Document(facts, record).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    } catch (const std::exception&) {
        // WriteReport takes the empty text as a failure and warns of it.
        return std::string();
    }
}
