#!/usr/bin/env bash
# The version resource and the application manifest, read back from the
# built wendrake.exe under Wine: the version the build was given, the
# project's own names, asInvoker, common controls 6, DPI awareness and the
# supported versions of Windows; and the program starts under its manifest.
source "$(dirname "$0")/lib.sh"
windows_only
use_own_wineprefix

report=$("$WENDRAKE_WINE" "$WENDRAKE_TOOLS/gui_inspect.exe" resources "$(windows_path "$WENDRAKE_EXE")" 2>/dev/null |
    tr -d '\r')
printf '%s\n' "$report" | sed 's/^/    resources: /'
is() { [ "$(printf '%s\n' "$report" | sed -n "s/^$1=//p" | head -n1)" = "$2" ]; }

check "file version $WENDRAKE_VERSION" is file_version "$WENDRAKE_VERSION.0"
check "product version $WENDRAKE_VERSION" is product_version "$WENDRAKE_VERSION.0"
check "the file is an application" is file_type_app 1
check "version texts" is FileVersion "\"$WENDRAKE_VERSION\""
check "product version text" is ProductVersion "\"$WENDRAKE_VERSION\""
check "product name" is ProductName '"Wendrake"'
check "description" is FileDescription '"Wendrake post-update utility"'
check "company placeholder of the project's own" is CompanyName '"The Wendrake project"'
check "original file name" is OriginalFilename '"wendrake.exe"'
check "the manifest carries the version" is manifest_version "$WENDRAKE_VERSION.0"
check "it runs as invoked, never elevated" is manifest_execution_level asInvoker
check "it asks for common controls 6" is manifest_common_controls 6.0.0.0
check "it is DPI aware" is manifest_dpi_aware true/pm
check "per monitor" is manifest_dpi_awareness "PerMonitorV2, PerMonitor"
check "it names Windows 7, 8, 8.1 and 10/11" is manifest_supported_os 4

run_wendrake "$scratch/err" /QUIET
check "the program starts under its manifest (status 3: no directories; status: $status)" test "$status" = 3
finish
