// The status line a person watching a terminal sees during the copy: the
// stage, the files and bytes written so far and the current file's name,
// redrawn at most ten times a second, at least every quarter second while
// a large file is copied (Refresh), and erased at the end.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "engine/report.h"

class CProgressLine : public CUpdateListener {
public:
    // width gives the columns the line may use, read at each draw so that
    // the line follows a resized terminal; draw shows one line ("" erases
    // it); now is the time in milliseconds; written the bytes the copies
    // have written so far, also of a file still being copied.
    CProgressLine(std::function<int()> width, std::function<void(const std::string&)> draw,
                  std::function<long long()> now, std::function<unsigned long long()> written);

    void OnStageBegin(LPCSTR stage) override;
    void OnStageEnd(LPCSTR stage, const StageTally& tally, BOOL completed) override;
    void OnFileBegin(LPCSTR stage, LPCSTR target, const StageTally& tally) override;
    // From another thread, often: the line drawn again with the bytes of
    // the file at hand, when kRefreshMillis have passed since the last draw.
    void Refresh();
    // Erases the line if one is shown.
    void Erase();

    static constexpr long long kRedrawMillis = 100;
    static constexpr long long kRefreshMillis = 250;

private:
    // Under m_lock; a stage's beginning is drawn whatever the time.
    void Draw(bool now);

    std::mutex m_lock;
    std::function<int()> m_width;
    std::function<void(const std::string&)> m_draw;
    std::function<long long()> m_now;
    std::function<unsigned long long()> m_written;
    std::string m_stage;
    std::string m_name;
    StageTally m_done;                   // the stages that have ended
    StageTally m_current;                // the stage at hand, so far
    unsigned long long m_writtenAt = 0;  // m_written() when the tallies were last told
    long long m_lastDraw = 0;
    bool m_drawn = false;
};

// The line as drawn: "<stage>: N files, <amount>  <name>" (amounts of 10000
// bytes and more in KiB, MiB, ...), the name's start cut ("...") so that the
// whole fits in width columns less the last. A column is a character of
// UTF-8, and cuts fall only between characters.
std::string ProgressText(const std::string& stage, unsigned long long files, unsigned long long bytes,
                         const std::string& name, int width);
