# Sourced by the bench scripts: $root (the repository), $build with the
# program built for Release (BENCH_BUILD, default build-bench) and $work, a
# scratch directory removed at exit.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWENDRAKE_TESTS=OFF >/dev/null
ninja -C "$build" wendrake floor_copy >/dev/null
