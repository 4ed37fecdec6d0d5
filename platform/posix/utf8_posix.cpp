// POSIX names are bytes: a document that takes UTF-8 gets them as they are.
#include "platform/utf8.h"

std::string utf8::FromSystemText(LPCSTR text) { return text ? text : ""; }
