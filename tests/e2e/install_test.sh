#!/usr/bin/env bash
# The Linux conventions, on a build of its own: configured where the tests'
# dependencies cannot be found, it builds the program and leaves the tests
# out with one message; cmake --install puts the program in bin/ and the
# manual page in share/man/man1; cpack makes a .deb that installs, runs and
# is removed again (as root; without root the package is only inspected).
source "$(dirname "$0")/lib.sh"
native_only

build="$scratch/build"
# mspack.h and GoogleTest's sources out of reach, the compiler as always.
cmake -S "$WENDRAKE_SOURCE_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DGOOGLETEST_SOURCE_DIR="$scratch/no-googletest" "-DCMAKE_IGNORE_PATH=/usr/include;/usr/local/include" \
    >"$scratch/configure" 2>&1
check "configuring succeeds without the tests' dependencies" test $? = 0
check "one message names the packages to install" \
    test "$(grep -c 'Tests left out: they need googletest libmspack-dev' "$scratch/configure")" = 1
cmake --build "$build" -j8 >"$scratch/build.log" 2>&1
check "cmake --build builds the program" test -x "$build/wendrake"
check "and no test" test -z "$(find "$build/tests" -type f -executable)"

DESTDIR="$scratch/stage" cmake --install "$build" --prefix /usr >/dev/null
check "cmake --install puts the program in bin/" test -x "$scratch/stage/usr/bin/wendrake"
check "and the manual page in share/man/man1" cmp -s "$WENDRAKE_SOURCE_ROOT/docs/wendrake.1" \
    "$scratch/stage/usr/share/man/man1/wendrake.1"
check "the installed program tells its version" \
    test "$("$scratch/stage/usr/bin/wendrake" --version)" = "wendrake $WENDRAKE_VERSION"

(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1)
deb="$build/wendrake_${WENDRAKE_VERSION}_$(dpkg --print-architecture).deb"
check "cpack makes the .deb" test -f "$deb"
check "named and versioned" test "$(dpkg-deb -f "$deb" Package Version | tr '\n' ' ')" = \
    "Package: wendrake Version: $WENDRAKE_VERSION "
check "its dependencies are found from the program" grep -q 'libc6' <(dpkg-deb -f "$deb" Depends)
check "it holds the program and the manual page" test "$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -c \
    -e '^\./usr/bin/wendrake$' -e '^\./usr/share/man/man1/wendrake\.1$')" = 2

if [ "$(id -u)" != 0 ]; then
    [ "$failures" -gt 0 ] && finish
    skip "not root: the .deb was made and inspected, not installed"
fi
# One round trip at a time on this machine: test runs of other checkouts
# install and remove the same package.
exec 9>/tmp/wendrake-install-test.lock
flock 9
if dpkg-query -W -f='${Status}' wendrake 2>/dev/null | grep -q "install ok installed"; then
    [ "$failures" -gt 0 ] && finish
    skip "a wendrake package is installed already; it is left alone"
fi

# dpkg waits for no one: try again while another dpkg holds its lock.
dpkg_retrying() {
    local tries=60
    until dpkg "$@" >"$scratch/dpkg.log" 2>&1; do
        grep -qi lock "$scratch/dpkg.log" && [ "$tries" -gt 0 ] || return 1
        sleep 1
        tries=$((tries - 1))
    done
}
dpkg_retrying -i "$deb"
check "dpkg -i installs it" test $? = 0
check "the installed program runs" test "$(/usr/bin/wendrake --version)" = "wendrake $WENDRAKE_VERSION"
status=0
/usr/bin/wendrake /QUIET 2>/dev/null || status=$?
check "and tells a missing directory under /QUIET (status: $status)" test "$status" = 3
check "its manual page is installed" test -f /usr/share/man/man1/wendrake.1
dpkg_retrying -r wendrake
check "dpkg -r removes it" test $? = 0
check "the program is gone" test ! -e /usr/bin/wendrake
check "the manual page is gone" test ! -e /usr/share/man/man1/wendrake.1
finish
