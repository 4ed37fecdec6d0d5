// The run as one JSON document, for /REPORT: what the run was given, how it
// ended, and everything its record gathered.
#pragma once

#include <string>

#include "run_record.h"

struct RunFacts {
    std::string version;
    std::string commandLine;
    std::string sourceDir;
    std::string systemDir;
    std::string windowsDir;
    std::string windowsSystemDir;
    std::string start;
    std::string end;
    double elapsedSeconds = 0;
    std::string outcome;  // the outcome's word ("completed", "stopped", ...)
    std::string reason;   // what stopped the run; "" for none
    int status = 0;       // the outcome's status, as under /QUIET
    int exitStatus = 0;   // the status the process ends with
};

// The document, indented, ending in a line feed; texts as UTF-8, any byte
// that is no UTF-8 shown as U+FFFD. "" where the JSON library cannot make
// it (it throws, out of memory): a report is never worth a crash.
std::string ReportDocument(const RunFacts& facts, const CRunRecord& record);
