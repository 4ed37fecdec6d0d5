#!/usr/bin/env bash
# Builds the native unit tests with gcov's counters (build-coverage/), runs
# them and prints the lines of each source file that they reach, with the
# totals of lines, functions and branches. The counters are updated
# atomically (-fprofile-update=atomic), so the figures of code that helper
# threads run at once stay sound. Not part of the test command. Extra
# arguments go to gcovr (for example --html-details
# build-coverage/coverage.html).
set -euo pipefail
cd "$(dirname "$0")/.."

command -v gcovr >/dev/null || {
    echo "coverage.sh: gcovr is missing (scripts/setup.sh installs it)" >&2
    exit 1
}

build=build-coverage
flags="--coverage -fprofile-update=atomic"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="--coverage" >/dev/null
ninja -C "$build" -j4 wendrake_tests

# The counts of earlier runs go, so the summary is of this run alone.
find "$build" -name '*.gcda' -delete
# The unit tests only (native.Suite.Case; the scripts are posix.script, and
# are not built here).
(cd "$build" && ctest -j4 -R '^native\.' --output-on-failure) || status=$?

gcovr --root . --object-directory "$build" --filter 'app/' --filter 'engine/' --filter 'platform/' \
    --exclude-unreachable-branches --exclude-throw-branches -j4 --print-summary "$@" "$build"
exit "${status:-0}"
