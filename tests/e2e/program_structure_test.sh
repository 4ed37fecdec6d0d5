#!/usr/bin/env bash
# The program users run holds no test seam; the layers' includes run one
# way, app/ over engine/ over platform/; and the sources keep to 120
# columns without runs of blank lines.
source "$(dirname "$0")/lib.sh"

if [ "$WENDRAKE_BACKEND" = posix ]; then nm=nm; else nm=x86_64-w64-mingw32-nm; fi
symbols="$scratch/symbols"
"$nm" -C "$WENDRAKE_EXE" >"$symbols"
check "the program's symbols were read" grep -q 'RunPostUpdate' "$symbols"
for seam in afx_testing SetMessageBoxSink SetThreadStartFault faults::Arm; do
    check "the program holds no $seam" bash -c "! grep -q '$seam' '$symbols'"
done

# includes LAYER FORBIDDEN...: no source of the layer includes a header of
# the forbidden folders.
includes() {
    local layer=$1
    shift
    local folder
    for folder in "$@"; do
        check "$layer/ includes nothing of $folder/" \
            bash -c "! grep -rn '#include \"$folder/' '$WENDRAKE_SOURCE_ROOT/$layer'"
    done
}
includes engine app tests
includes platform app engine tests
includes app tests

sources=$(cd "$WENDRAKE_SOURCE_ROOT" && find app engine platform tests fuzz bench \( -name '*.cpp' -o -name '*.h' \))
long=$(cd "$WENDRAKE_SOURCE_ROOT" && awk 'length > 120 { print FILENAME ":" FNR }' $sources)
check "no source line is over 120 columns${long:+: $long}" test -z "$long"
blank=$(cd "$WENDRAKE_SOURCE_ROOT" && awk '/^$/ { if (++run == 2) print FILENAME ":" FNR } !/^$/ { run = 0 }' $sources)
check "no source has two blank lines in a row${blank:+: $blank}" test -z "$blank"

finish
