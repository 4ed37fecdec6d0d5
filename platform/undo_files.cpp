// The portable half of undo_files.h: the text of a kept file's state, and
// whether changes may wait for the next restart.
#include "undo_files.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>

namespace {

// Changes may wait until AllowChangesAtRestart(FALSE) is called; atomic, so one thread may set it
// while another reads it.
std::atomic<bool> g_atRestart{true};

}  // namespace

std::string undo::StateText(const KeptState& state)
{
    // The longest line fits: nine numbers of at most 20, 10 and 20 characters in threes make 150,
    // and with the flag, nine spaces and the final null that is 161.
    char text[256];
    std::snprintf(text, sizeof text,
                  "%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRId64 " %" PRId64
                  " %" PRId64 " %d",
                  state.volume, state.file, state.size, state.mode, state.owner, state.group, state.times[0],
                  state.times[1], state.times[2], state.copied ? 1 : 0);
    return text;
}

// On FALSE the numbers read before the mismatch are already in *state; `copied` is set only on
// success.
BOOL undo::ReadStateText(const std::string& text, KeptState* state)
{
    int copied = 0;
    int end = 0;
    int read = std::sscanf(text.c_str(),
                           "%" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu32 " %" SCNu32 " %" SCNu32 " %" SCNd64
                           " %" SCNd64 " %" SCNd64 " %d%n",
                           &state->volume, &state->file, &state->size, &state->mode, &state->owner, &state->group,
                           &state->times[0], &state->times[1], &state->times[2], &copied, &end);
    // %n is not counted in the result, so a full line gives 10. `end` must reach the text's size,
    // so a line ending in "1x" is refused.
    if (read != 10 || static_cast<std::size_t>(end) != text.size() || (copied != 0 && copied != 1)) return FALSE;
    state->copied = copied == 1;
    return TRUE;
}

void undo::AllowChangesAtRestart(BOOL allow) { g_atRestart = allow != FALSE; }

BOOL undo::ChangesAtRestartAllowed() { return g_atRestart; }
