// A message box is one line on standard error: the caption, ": " and the
// text, shown so that no byte of it can steer the terminal. A quiet
// message is the same line: nothing here ever waits for a person.
#include <unistd.h>

#include <string>

#include "platform/afx_backend.h"
#include "platform/printable.h"

namespace {

void WriteMessageLine(LPCSTR caption, LPCSTR text)
{
    std::string line = std::string(caption) + ": " + PrintableText(text) + '\n';
    // One write, so that lines from two threads never mix.
    size_t written = 0;
    while (written < line.size()) {
        ssize_t n = write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
}

}  // namespace

int afx_backend::ShowMessageBox(LPCSTR caption, LPCSTR text, UINT)
{
    WriteMessageLine(caption, text);
    return 1;  // IDOK
}

void afx_backend::ShowQuietMessage(LPCSTR caption, LPCSTR text) { WriteMessageLine(caption, text); }
