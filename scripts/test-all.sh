#!/usr/bin/env bash
# Installs what is missing, builds both backends and runs every test: the
# native unit and end-to-end tests with sanitizers, the main window, its
# worker and the tree copies under ThreadSanitizer, each fuzz target for a
# few seconds, then the Windows build's tests under Wine.
# Fails when a test fails or was skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh --all

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
skipped=0

# run_tests DIR [CTEST ARGS...]: the tests of the build in DIR, then those of
# them that were skipped, each with what it printed. Everything they need is
# built and installed above, so a skip here is a test that did not run.
run_tests() {
    local dir=$1 name
    shift
    local temporary=$dir/Testing/Temporary
    rm -f "$temporary/LastTestsDisabled.log"  # ctest leaves it alone when nothing is skipped
    ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 600 "$@" || status=1
    [ -s "$temporary/LastTestsDisabled.log" ] || return 0
    while IFS=: read -r _ name; do
        echo "SKIPPED: $name"
        NAME=$name awk '/^[0-9]+\/[0-9]+ Test: / { this = ($3 == ENVIRON["NAME"]); output = 0 }
            this && /^<end of output>/ { this = 0 }
            this && output == 2 { print "    " $0 }
            this && output == 1 { output = 2 }
            this && /^Output:/ { output = 1 }' "$temporary/LastTest.log"
        skipped=$((skipped + 1))
    done <"$temporary/LastTestsDisabled.log"
}

echo "== native tests (sanitized) =="
run_tests build-sanitize
echo "== main window, worker, tree copies and the expansion's writer thread under ThreadSanitizer =="
TSAN_OPTIONS=halt_on_error=1 run_tests build-tsan \
    -R '^native\.(MainFrameTest|WorkerWait|CopyAheadTest|CopyTreeTest|PosixCopyTreeTest|FailurePaths)\.'
echo "== fuzz targets, ${WENDRAKE_FUZZ_SECONDS:-10} s each over their corpus =="
FUZZ_SECONDS=${WENDRAKE_FUZZ_SECONDS:-10} bash fuzz/run.sh || status=1
echo "== Windows tests under Wine =="
run_tests build-windows
if [ "$skipped" -gt 0 ]; then
    echo "FAIL: $skipped test(s) skipped" >&2
    status=1
fi
exit $status
