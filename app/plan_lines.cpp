/*
 * Words each change, warning, note and message of a dry run as one line and hands it to
 * AfxShowPlanLine.
 */
#include "plan_lines.h"

#include <string>

#include "platform/afx.h"

void CPlanLines::OnChange(Change change, LPCSTR path, LPCSTR detail)
{
    AfxShowPlanLine(ChangeText(change, path, detail).c_str());
}

void CPlanLines::Show(LPCSTR event, LPCSTR text, LPCSTR reason)
{
    std::string line = std::string(event) + ": " + text;
    // A null reason is left out like an empty one.
    if (reason && *reason) line += std::string(" (reason: ") + reason + ")";
    AfxShowPlanLine(line.c_str());
}
