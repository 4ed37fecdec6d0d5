/*
 * Keeps the counts behind the terminal's progress line and composes its text. The listener calls
 * store the stage, file name and tallies under m_lock, then Draw adds the ended stages, the
 * current stage and the bytes written since the last tally. Refresh comes from another thread and
 * moves the line on while one large file is copied.
 */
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
    // Stops at TiB, the last unit. 1536000 bytes are 1500 KiB, then 1.46 MiB, shown as "1.5 MiB".
    while (amount >= 1024 && unit < 3) {
        amount /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", amount, units[unit]);
    return text;
}

// The columns of UTF-8 text: its bytes that begin a character.
std::size_t Columns(const std::string& text)
{
    std::size_t columns = 0;
    for (unsigned char ch : text)
        if ((ch & 0xC0) != 0x80) ++columns;
    return columns;
}

// The first `columns` characters of text.
std::string Head(const std::string& text, std::size_t columns)
{
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size(); ++end) {
        // Stops at the first byte of the character after the last one wanted, so the continuation
        // bytes (10xxxxxx) of that last one are still taken.
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && seen++ == columns) break;
    }
    return text.substr(0, end);
}

// The last `columns` characters of text.
std::string Tail(const std::string& text, std::size_t columns)
{
    std::size_t start = text.size();
    for (std::size_t seen = 0; start > 0 && seen < columns;) {
        --start;
        // Only a byte that begins a character counts, so the loop cannot stop inside one.
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) ++seen;
    }
    return text.substr(start);
}

}  // namespace

std::string ProgressText(const std::string& stage, unsigned long long files, unsigned long long bytes,
                         const std::string& name, int width)
{
    std::string text = stage + ": " + std::to_string(files) + (files == 1 ? " file, " : " files, ") + Amount(bytes);
    std::size_t limit = width > 1 ? static_cast<std::size_t>(width - 1) : 0;  // the last column stays free
    if (Columns(text) >= limit) return Head(text, limit);
    std::string shown = PrintableText(name.c_str());
    std::size_t room = limit - Columns(text);
    // Six columns are the least that hold two blanks, "..." and one character.
    if (shown.empty() || room < 6) return text;
    // With width 80 and 22 columns of text, room is 57. A name over 55 columns becomes "..." and
    // its last 52, and with the two blanks fills the 57.
    if (Columns(shown) + 2 > room) shown = "..." + Tail(shown, room - 5);
    return text + "  " + shown;
}

CProgressLine::CProgressLine(std::function<int()> width, std::function<void(const std::string&)> draw,
                             std::function<long long()> now, std::function<unsigned long long()> written)
    : m_width(std::move(width)), m_draw(std::move(draw)), m_now(std::move(now)), m_written(std::move(written))
{
}

// The caller holds m_lock, which is not recursive, so nothing called from here may take it again.
void CProgressLine::Draw(bool now)
{
    long long time = m_now();
    if (!now && m_drawn && time - m_lastDraw < kRedrawMillis) return;
    m_lastDraw = time;
    m_drawn = true;
    unsigned long long written = m_written();
    // The subtraction is unsigned; the test keeps a counter below the mark from wrapping to a huge
    // amount.
    unsigned long long underWay = written > m_writtenAt ? written - m_writtenAt : 0;
    m_draw(ProgressText(m_stage, m_done.filesCopied + m_current.filesCopied,
                        m_done.bytesWritten + m_current.bytesWritten + underWay, m_name, m_width()));
}

void CProgressLine::OnStageBegin(LPCSTR stage)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_stage = stage;
    m_name.clear();
    m_current = StageTally();
    m_writtenAt = m_written();
    Draw(true);
}

void CProgressLine::OnStageEnd(LPCSTR, const StageTally& tally, BOOL)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The ended stage moves into m_done and m_current is cleared, otherwise its files and bytes
    // would count twice.
    m_done.filesCopied += tally.filesCopied;
    m_done.bytesWritten += tally.bytesWritten;
    m_current = StageTally();
    m_writtenAt = m_written();
}

void CProgressLine::OnFileBegin(LPCSTR stage, LPCSTR target, const StageTally& tally)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_stage = stage;
    m_name = target;
    m_current = tally;
    // The tally just told covers the bytes up to here, so the bytes under way are counted from
    // this mark.
    m_writtenAt = m_written();
    Draw(false);
}

void CProgressLine::Refresh()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_drawn && m_now() - m_lastDraw >= kRefreshMillis) Draw(true);
}

void CProgressLine::Erase()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_drawn) return;
    // Refresh draws nothing after this until a stage or file begins again.
    m_drawn = false;
    m_draw("");
}
