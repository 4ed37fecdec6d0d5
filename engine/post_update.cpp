#include "app/main_frame.h"

UINT RunPostUpdate(LPVOID) { return 1; }
