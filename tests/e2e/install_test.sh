#!/usr/bin/env bash
# The Linux conventions, on a build of its own: configured where the tests'
# dependencies cannot be found, it builds the program (hardened as the
# distribution builds) and leaves the tests out with one message; cmake
# --install puts the program in bin/, the gzipped manual page in
# share/man/man1 and the default Windows directories in /etc; cpack makes a
# .deb that lintian passes and that installs, runs and is removed again (as
# root; without root the package is only inspected).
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
check "and the manual page in share/man/man1, gzipped" cmp -s "$WENDRAKE_SOURCE_ROOT/docs/wendrake.1" \
    <(gzip -dc "$scratch/stage/usr/share/man/man1/wendrake.1.gz")
check "the copyright and changelog in share/doc" test -f "$scratch/stage/usr/share/doc/wendrake/copyright" -a \
    -f "$scratch/stage/usr/share/doc/wendrake/changelog.gz"
check "the changelog's newest entry is this version" \
    grep -q "^wendrake ($WENDRAKE_VERSION) " <(gzip -dc "$scratch/stage/usr/share/doc/wendrake/changelog.gz")
check "the default Windows directories" test -d "$scratch/stage/etc/wendrake/windows/system32"
check "the program binds at start-up" grep -q 'FLAGS.*NOW' <(readelf -d "$build/wendrake")
check "and is fortified" grep -q '__.*_chk' <(nm -D "$build/wendrake")
check "and has a stack protector" grep -q __stack_chk_fail <(nm -D "$build/wendrake")
check "the installed program tells its version" \
    test "$("$scratch/stage/usr/bin/wendrake" --version)" = "wendrake $WENDRAKE_VERSION"

(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1)
deb="$build/wendrake_${WENDRAKE_VERSION}_$(dpkg --print-architecture).deb"
check "cpack makes the .deb" test -f "$deb"
check "named and versioned" test "$(dpkg-deb -f "$deb" Package Version | tr '\n' ' ')" = \
    "Package: wendrake Version: $WENDRAKE_VERSION "
check "its dependencies are found from the program" grep -q 'libc6' <(dpkg-deb -f "$deb" Depends)
check "it holds the program, the manual page and the Windows directories" \
    test "$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -c -e '^\./usr/bin/wendrake$' \
        -e '^\./usr/share/man/man1/wendrake\.1\.gz$' -e '^\./etc/wendrake/windows/system32/$')" = 3
mkdir "$scratch/unpacked"
dpkg-deb -x "$deb" "$scratch/unpacked"
check "its program is stripped" grep -q ', stripped' <(file "$scratch/unpacked/usr/bin/wendrake")
status=0
lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 || status=$?
check "lintian finds no error or warning: $(grep -E '^[EW]: ' "$scratch/lintian.log" | tr '\n' ' ')" test "$status" = 0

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
check "its manual page is installed" test -f /usr/share/man/man1/wendrake.1.gz
check "and the default Windows directories" test -d /etc/wendrake/windows/system32
status=0
/usr/bin/wendrake /SOURCE "$scratch" /SYSTEM "$scratch" /QUIET 2>"$scratch/err" || status=$?
check "it runs out of the box (status: $status, $(cat "$scratch/err"))" test "$status" = 0
dpkg_retrying -r wendrake
check "dpkg -r removes it" test $? = 0
check "the program is gone" test ! -e /usr/bin/wendrake
check "the manual page is gone" test ! -e /usr/share/man/man1/wendrake.1.gz
check "and the Windows directories" test ! -e /etc/wendrake
finish
