#!/usr/bin/env bash
# Installs what is missing, builds both backends and runs every test: the
# native unit and end-to-end tests with sanitizers, the main window and its
# worker under ThreadSanitizer, then the Windows build's tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh --all

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
echo "== native tests (sanitized) =="
ctest --test-dir build-sanitize -j"$jobs" --output-on-failure --timeout 600 || status=1
echo "== main window and worker under ThreadSanitizer =="
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -j"$jobs" --output-on-failure --timeout 600 \
    -R '^native\.(MainFrameTest|WorkerWait)\.' || status=1
echo "== Windows tests under Wine =="
ctest --test-dir build-windows -j"$jobs" --output-on-failure --timeout 600 || status=1
exit $status
