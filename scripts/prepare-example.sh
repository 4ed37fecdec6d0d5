#!/usr/bin/env bash
# Lays out the example in ROOT: the installation (ROOT/app, ROOT/packages),
# the update (ROOT/update, its compressed files made here by mscompress) and
# the two package configuration files in WINDOWS_DIR (default ROOT/windows),
# naming the installation's folders as PATH_ROOT (default ROOT; a Windows
# program under Wine takes e.g. Z:\tmp\x).
#
# usage: prepare-example.sh ROOT [WINDOWS_DIR [PATH_ROOT]]
set -euo pipefail
examples=$(cd "$(dirname "$0")/../examples" && pwd)
root=$1
windows=${2:-$root/windows}
path_root=${3:-$root}

mkdir -p "$root" "$windows"
cp -r "$examples/install/." "$root/"
cp -r "$examples/update" "$root/update"
find "$root" -name .keep -delete

while read -r file; do
    (cd "$root/$(dirname "$file")" && mscompress "$(basename "$file")" && rm "$(basename "$file")")
done <"$examples/compress.list"

for template in "$root"/windows/*.in; do
    name=$(basename "$template" .in)
    # sed's replacement needs its backslashes doubled
    sed "s|@ROOT@|${path_root//\\/\\\\}|g" "$template" >"$windows/$name"
    rm "$template"
done
