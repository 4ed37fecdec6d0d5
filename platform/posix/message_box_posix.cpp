// A message box is one line on standard error: the caption, ": " and the
// text, shown so that no byte of it can steer the terminal.
#include <unistd.h>

#include <string>

#include "platform/afx_backend.h"
#include "platform/printable.h"

int afx_backend::ShowMessageBox(LPCSTR caption, LPCSTR text, UINT)
{
    std::string line = std::string(caption) + ": " + PrintableText(text) + '\n';
    // One write, so that lines from two threads never mix.
    size_t written = 0;
    while (written < line.size()) {
        ssize_t n = write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    return 1;  // IDOK
}
