#!/usr/bin/env bash
# Installs what is missing, builds both backends and runs every test: the
# native unit and end-to-end tests with sanitizers, the unit tests again
# under ThreadSanitizer, each fuzz target for a few seconds, then the
# Windows build's tests under Wine.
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
# ctest runs as the user $ordinary_user when that is set.
ordinary_user=
run_tests() {
    local dir=$1 name
    shift
    local temporary=$dir/Testing/Temporary
    rm -f "$temporary/LastTestsDisabled.log"  # ctest leaves it alone when nothing is skipped
    local prefix=()
    if [ -n "$ordinary_user" ]; then
        mkdir -p "$dir/Testing"
        chown -R "$ordinary_user:$ordinary_user" "$dir/Testing"
        prefix=(setpriv --reuid="$ordinary_user" --regid="$ordinary_user" --clear-groups env HOME=/tmp)
    fi
    "${prefix[@]}" ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 600 "$@" || status=1
    if [ -n "$ordinary_user" ]; then chown -R "$(id -u):$(id -g)" "$dir/Testing"; fi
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
if [ "$(id -u)" = 0 ]; then
    # Root passes every permission check: the refusals, the read-only
    # targets and the ownership that cannot be kept are an ordinary user's
    # paths. The unit tests and the scripts that run the program on its own
    # files, again as such a user (the rest need root or the Windows build).
    echo "== native tests (sanitized) as an ordinary user =="
    ordinary_user=65534
    run_tests build-sanitize \
        -R '^native\.|^posix\.(safe_writes|unattended|source_failures|run_lock|example_update|process|progress|usage|rollback)_test$'
    ordinary_user=
fi
echo "== native unit tests under ThreadSanitizer =="
TSAN_OPTIONS=halt_on_error=1 run_tests build-tsan -R '^native\.'
echo "== fuzz targets, ${WENDRAKE_FUZZ_SECONDS:-10} s each over their corpus =="
FUZZ_SECONDS=${WENDRAKE_FUZZ_SECONDS:-10} bash fuzz/run.sh || status=1
echo "== Windows tests under Wine =="
run_tests build-windows
if [ "$skipped" -gt 0 ]; then
    echo "FAIL: $skipped test(s) skipped" >&2
    status=1
fi
exit $status
