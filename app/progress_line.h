// The status line a person watching a terminal sees during the copy: the
// stage, the files and bytes written so far and the current file's name,
// redrawn at most ten times a second and erased at the end.
#pragma once

#include <functional>
#include <string>

#include "engine/report.h"

class CProgressLine : public CUpdateListener {
public:
    // draw shows one line of at most width columns ("" erases it); now is
    // the time in milliseconds.
    CProgressLine(int width, std::function<void(const std::string&)> draw, std::function<long long()> now);

    void OnStageBegin(LPCSTR stage) override;
    void OnStageEnd(LPCSTR stage, const StageTally& tally, BOOL completed) override;
    void OnFileBegin(LPCSTR stage, LPCSTR target, const StageTally& tally) override;
    // Erases the line if one is shown.
    void Erase();

    static constexpr long long kRedrawMillis = 100;

private:
    void Draw(const std::string& stage, const std::string& name);

    int m_width;
    std::function<void(const std::string&)> m_draw;
    std::function<long long()> m_now;
    StageTally m_done;     // the stages that have ended
    StageTally m_current;  // the stage at hand, so far
    long long m_lastDraw = 0;
    bool m_drawn = false;
};

// The line as drawn: "<stage>: N files, <amount>  <name>" (amounts of 10000
// bytes and more in KiB, MiB, ...), the name's start cut ("...") so that the
// whole fits in width columns less the last.
std::string ProgressText(const std::string& stage, unsigned long long files, unsigned long long bytes,
                         const std::string& name, int width);
