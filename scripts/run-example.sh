#!/usr/bin/env bash
# Installs what is missing, builds build/wendrake and applies the example
# update in examples/ to a fresh copy of the example installation in a
# temporary folder, then shows what changed. The utility itself prints
# nothing unless something fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
bash scripts/build.sh

scratch=$(mktemp -d "${TMPDIR:-/tmp}/wendrake-example.XXXXXX")
bash scripts/prepare-example.sh "$scratch"

listing() { (cd "$scratch" && find app windows -type f -printf '%10s  %p\n' | sort -k2); }
listing >"$scratch/.before"

echo "Applying $scratch/update to $scratch/app"
WENDRAKE_WINDOWS_DIR="$scratch/windows" WENDRAKE_WINDOWS_SYSTEM_DIR="$scratch/windows/system32" \
    "$root/build/wendrake" /SOURCE "$scratch/update" /SYSTEM "$scratch/app"
echo "exit status $?"

listing >"$scratch/.after"
echo
echo "Files after the update (size, path):"
cat "$scratch/.after"
echo
echo "Changes (- before, + after):"
diff "$scratch/.before" "$scratch/.after" | grep '^[<>]' | sed 's/^</-/; s/^>/+/' || true
echo
echo "Installed segment terminators:"
cat "$scratch/app/SYSTEM/SEG_TERM.INI"
echo
echo "Kestrune settings kept: $(tr -d '\r' <"$scratch/app/Kestrune/settings/colors.set" | grep Background)"
echo "Scratch installation left in $scratch"
