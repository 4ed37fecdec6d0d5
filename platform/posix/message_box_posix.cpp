// A message box is one line on standard error: the caption, ": " and the
// text, shown so that no byte of it can steer the terminal. A quiet
// message is the same line: nothing here ever waits for a person. Text the
// user asked for goes to standard output. On a terminal a status line may
// stand below the messages; a message erases it first.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/afx_backend.h"
#include "platform/printable.h"
#include "platform/status_line.h"

namespace {

const char kEraseLine[] = "\r\x1b[K";

std::mutex g_stderrLock;
bool g_statusShown = false;

void WriteAll(int fd, const std::string& text)
{
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
}

// One write, so that lines from two threads never mix.
void WriteMessageLine(LPCSTR caption, LPCSTR text)
{
    std::lock_guard<std::mutex> hold(g_stderrLock);
    std::string line = std::string(caption) + ": " + PrintableText(text) + '\n';
    if (g_statusShown) line = kEraseLine + line;
    g_statusShown = false;
    WriteAll(STDERR_FILENO, line);
}

}  // namespace

int afx_backend::ShowMessageBox(LPCSTR caption, LPCSTR text, UINT)
{
    WriteMessageLine(caption, text);
    return 1;  // IDOK
}

void afx_backend::ShowQuietMessage(LPCSTR caption, LPCSTR text) { WriteMessageLine(caption, text); }

void afx_backend::ShowText(LPCSTR consoleText, LPCSTR) { WriteAll(STDOUT_FILENO, consoleText); }

void afx_backend::ShowStartHint(LPCSTR consoleText)
{
    std::lock_guard<std::mutex> hold(g_stderrLock);
    WriteAll(STDERR_FILENO, consoleText);
}

int status_line::Width()
{
    // A terminal that cannot move its cursor gets no status line.
    const char* term = std::getenv("TERM");
    if (!term || !*term || std::strcmp(term, "dumb") == 0) return 0;
    struct winsize size = {};
    if (!isatty(STDERR_FILENO) || ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col > 0 ? size.ws_col : 80;
}

void status_line::Draw(LPCSTR text)
{
    std::lock_guard<std::mutex> hold(g_stderrLock);
    if (!*text && !g_statusShown) return;
    WriteAll(STDERR_FILENO, std::string(kEraseLine) + PrintableText(text));
    g_statusShown = *text != '\0';
}
