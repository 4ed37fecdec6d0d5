#include "progress_line.h"

#include <cstdio>
#include <utility>

#include "platform/printable.h"

namespace {

// "512 bytes", "9999 bytes", "10.0 KiB", "1.5 MiB", ...
std::string Amount(unsigned long long bytes)
{
    if (bytes < 10000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    double amount = static_cast<double>(bytes) / 1024;
    int unit = 0;
    while (amount >= 1024 && unit < 3) {
        amount /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", amount, units[unit]);
    return text;
}

}  // namespace

std::string ProgressText(const std::string& stage, unsigned long long files, unsigned long long bytes,
                         const std::string& name, int width)
{
    std::string text = stage + ": " + std::to_string(files) + (files == 1 ? " file, " : " files, ") + Amount(bytes);
    std::size_t limit = width > 1 ? static_cast<std::size_t>(width - 1) : 0;  // the last column stays free
    if (text.size() >= limit) return text.substr(0, limit);
    std::string shown = PrintableText(name.c_str());
    std::size_t room = limit - text.size();
    if (shown.empty() || room < 6) return text;
    if (shown.size() + 2 > room) shown = "..." + shown.substr(shown.size() - (room - 5));
    return text + "  " + shown;
}

CProgressLine::CProgressLine(int width, std::function<void(const std::string&)> draw, std::function<long long()> now)
    : m_width(width), m_draw(std::move(draw)), m_now(std::move(now))
{
}

void CProgressLine::Draw(const std::string& stage, const std::string& name)
{
    long long now = m_now();
    if (m_drawn && now - m_lastDraw < kRedrawMillis) return;
    m_lastDraw = now;
    m_drawn = true;
    m_draw(ProgressText(stage, m_done.filesCopied + m_current.filesCopied,
                        m_done.bytesWritten + m_current.bytesWritten, name, m_width));
}

void CProgressLine::OnStageBegin(LPCSTR stage)
{
    m_current = StageTally();
    Draw(stage, "");
}

void CProgressLine::OnStageEnd(LPCSTR, const StageTally& tally, BOOL)
{
    m_done.filesCopied += tally.filesCopied;
    m_done.bytesWritten += tally.bytesWritten;
    m_current = StageTally();
}

void CProgressLine::OnFileBegin(LPCSTR stage, LPCSTR target, const StageTally& tally)
{
    m_current = tally;
    Draw(stage, target);
}

void CProgressLine::Erase()
{
    if (!m_drawn) return;
    m_drawn = false;
    m_draw("");
}
