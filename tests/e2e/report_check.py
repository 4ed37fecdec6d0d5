"""Reads back a run's report (/REPORT) and checks it against the run's log.

usage: report_check.py REPORT LOG EXIT_STATUS OUTCOME_STATUS

The log holds one run. Exits 1 with the differences on standard error.
"""
import json
import re
import sys

report_path, log_path, exit_status, outcome_status = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
problems = []


def expect(what, got, wanted):
    if got != wanted:
        problems.append("%s: report %r, expected %r" % (what, got, wanted))


report = json.load(open(report_path, encoding="utf-8"))
stamp = re.compile(r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d) \[\d+\] ([^:]+): (.*)$")
events = []
for line in open(log_path, encoding="utf-8", errors="replace").read().replace("\r", "").splitlines():
    match = stamp.match(line)
    if not match:
        problems.append("unstamped log line %r" % line)
        continue
    events.append(match.groups())


def logged(kind):
    return [text for _, event, text in events if event == kind]


def one(kind):
    found = logged(kind)
    return found[0] if len(found) == 1 else found


expect("format", report["format"], 1)
expect("version", "Wendrake " + report["version"], one("start"))
expect("command line", report["command_line"], one("command line"))
for key, kind in [("source", "source directory"), ("system", "system directory"),
                  ("windows", "Windows directory"), ("windows_system", "Windows system directory")]:
    expect("directory " + key, report["directories"][key], one(kind))
expect("status", report["status"], outcome_status)
expect("exit status", report["exit_status"], exit_status)

# The stages as the log's end lines word them.
words = [("files_copied", "file copied", "files copied"), ("files_expanded", "expanded", "expanded"),
         ("files_kept", "kept", "kept"), ("directories_made", "directory made", "directories made"),
         ("bytes_written", "byte written", "bytes written"),
         ("values_written", "profile value written", "profile values written"),
         ("files_deleted", "file deleted", "files deleted"), ("moved_aside", "moved aside", "moved aside"),
         ("replaced_at_restart", "replaced at restart", "replaced at restart"),
         ("deleted_at_restart", "deleted at restart", "deleted at restart")]
ends = []
for stage in report["stages"]:
    counts = ["%d %s" % (stage[key], one_word if stage[key] == 1 else many)
              for key, one_word, many in words if stage[key]]
    ends.append("%s, %s: %s" % (stage["name"], "completed" if stage["completed"] else "stopped",
                                ", ".join(counts) or "nothing done"))
expect("stages", ends, logged("end"))
expect("stages begun", [stage["name"] for stage in report["stages"]], logged("begin"))


def with_reason(record):
    text = record["text"]
    if record.get("file"):
        text += " (file: %s)" % record["file"]
    if record["reason"]:
        text += " (reason: %s)" % record["reason"]
    return text


expect("messages", [with_reason(m) for m in report["messages"]], logged("message"))
expect("warnings", [with_reason(w) for w in report["warnings"]], logged("warning"))
expect("files", ["%s %s" % (f["change"], f["path"]) for f in report["files"]], logged("change"))
outcome = "completed" if report["outcome"].startswith("completed") else "stopped: " + report["reason"]
expect("outcome", outcome, one("outcome"))

summary = one("summary")
match = re.match(r"^(\d+) new, (\d+) replaced, (\d+) expanded, (\d+) unchanged, (\d+) kept, (\d+) deleted, "
                 r"(\d+) bytes, elapsed (\d+\.\d{3}) s, exit status (\d+)$", str(summary))
if not match:
    problems.append("summary line %r" % summary)
else:
    numbers = [int(n) for n in match.groups()[:7]]
    totals = report["totals"]
    expect("totals", [totals[k] for k in ["new", "replaced", "expanded", "unchanged", "kept", "deleted", "bytes"]],
           numbers)
    expect("bytes of the stages", sum(stage["bytes_written"] for stage in report["stages"]), numbers[6])
    expect("summary's exit status", exit_status, int(match.group(9)))
    if not 0 <= float(match.group(8)) - report["elapsed_seconds"] < 1:
        problems.append("elapsed %s in the log, %s in the report" % (match.group(8), report["elapsed_seconds"]))
first_time, last_time = events[0][0], events[-1][0]
if not (report["start"] <= first_time and report["start"] <= report["end"] <= last_time):
    problems.append("times: report %s to %s, log %s to %s" % (report["start"], report["end"], first_time, last_time))

if problems:
    sys.stderr.write("\n".join(problems) + "\n")
    sys.exit(1)
