// A message box is one line on standard error: the caption, ": " and the
// text, shown so that no byte of it can steer the terminal. A quiet
// message is the same line: nothing here ever waits for a person. Text the
// user asked for goes to standard output.
#include <unistd.h>

#include <string>

#include "platform/afx_backend.h"
#include "platform/printable.h"

namespace {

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
    WriteAll(STDERR_FILENO, std::string(caption) + ": " + PrintableText(text) + '\n');
}

}  // namespace

int afx_backend::ShowMessageBox(LPCSTR caption, LPCSTR text, UINT)
{
    WriteMessageLine(caption, text);
    return 1;  // IDOK
}

void afx_backend::ShowQuietMessage(LPCSTR caption, LPCSTR text) { WriteMessageLine(caption, text); }

void afx_backend::ShowText(LPCSTR text) { WriteAll(STDOUT_FILENO, text); }
