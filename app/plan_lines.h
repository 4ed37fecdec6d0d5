// A dry run's plan where the platform shows one (AfxShowPlanLine: standard
// output on Linux): each change as its bare line ("new PATH"), then each
// warning, message and event of the run as the log words it, and the
// outcome.
#pragma once

#include "engine/report.h"

class CPlanLines : public CUpdateListener {
public:
    void OnStageBegin(LPCSTR) override {}
    void OnStageEnd(LPCSTR, const StageTally&, BOOL) override {}
    void OnFileBegin(LPCSTR, LPCSTR, const StageTally&) override {}
    void OnWarning(LPCSTR text, LPCSTR reason) override { Show("warning", text, reason); }
    void OnNote(LPCSTR event, LPCSTR text) override { Show(event, text, ""); }
    void OnChange(Change change, LPCSTR path, LPCSTR detail) override;

    // "<event>: <text>", then " (reason: <reason>)" unless empty.
    static void Show(LPCSTR event, LPCSTR text, LPCSTR reason);
};
