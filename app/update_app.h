// The application object: reads the command line into the two directories
// and creates the main window.
#pragma once

#include "platform/afx.h"

class CUpdateApp : public CWinApp {
public:
    CUpdateApp();

    BOOL InitInstance() override;

    const CString& GetSystemDir() const { return m_strSystemDir; }
    const CString& GetSourceDir() const { return m_strSourceDir; }

    // TRUE when the working string begins with the option's name (letter
    // case ignored); the name and the blanks after it are then removed.
    BOOL MatchOption(CString& text, LPCSTR option);
    // Moves one token (up to a space, or text between double quotes) from
    // the front of the working string into value.
    BOOL TakeToken(CString& text, CString& value);
    // Reads every option of the line; FALSE, after its message box, for a
    // line with text that is no option.
    BOOL ReadCommandLine(LPCSTR commandLine);

    CString m_strSystemDir;
    CString m_strSourceDir;
};

extern CUpdateApp theApp;
