#!/bin/bash
# Renders the configuration dialogs, the progress indicator, the scan dialog and the about box in
# English and German into PNG files (docs/screenshots), under Xvfb in a Wine prefix of their own
# below the build folder. Wine draws the window frames itself there (no window manager runs on the
# virtual display).
# Usage: render.sh <win64 build folder> <output folder>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
out=$2
mkdir -p "$out"
export TALVO_WINEPREFIX=$build/prefix-screenshots
runner=$root/tools/wine/winerun.sh
# The stand-in net.exe in the system folder runs instead of Wine's own.
export WINEDLLOVERRIDES=twain_32,twaindsm,net.exe=n,b
"$runner" --prefix
"$runner" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null
# That session had no display: it must end before the dialogs' session starts with one.
WINEPREFIX=$TALVO_WINEPREFIX /usr/lib/wine/wineserver -w
listing=$(sed 's|/|\\|g' <<<"Z:$root/tests/fixtures/shares/english_crlf.txt")
winout=$(sed 's|/|\\|g' <<<"Z:$(cd "$out" && pwd)")
status=0
for lang in ENU DEU; do
  locale=en_US.UTF-8
  [[ $lang == DEU ]] && locale=de_DE.UTF-8
  TALVO_WINE_LOCALE=$locale xvfb-run -a -s '-screen 0 1280x1024x24' \
    "$runner" "$build/bin/dialog_screenshots.exe" "$lang" "$winout" "$listing" || status=1
done
WINEPREFIX=$TALVO_WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true
exit $status
