#!/bin/bash
# The main job: builds everything and runs an acquisition through the test source manager under
# wine64, printing every triplet the application sends, the source's own log (triplet trace and
# state changes) and the summary.
#
# At this stage the data source core (entry point, routing, state machine, notifications) runs with
# a test device that announces one image; the image triplets are not part of the build yet, so the
# run ends with the transfer refused (TWCC_BUMMER) and the application disabling and closing the
# source. The product pelvor.ds is installed too: without a configured unit it refuses every
# triplet, so the source manager leaves it out of its list.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/tools/setup-deps.sh"
"$root/tools/build.sh" native win64 win32

bin=$root/build/win64/bin
export TALVO_WINEPREFIX=$root/build/win64/prefix-demo
rm -rf "$TALVO_WINEPREFIX"
"$root/tools/wine/winerun.sh" cmd /c exit 0 >/dev/null 2>&1 || true
sources=$TALVO_WINEPREFIX/drive_c/windows/twain_64/talvo
mkdir -p "$sources"
cp "$bin/pelvor.ds" "$bin/talvo-spine.ds" "$sources/"
out=$root/build/demo-output
rm -rf "$out" && mkdir -p "$out"

cd "$bin"
echo "== sources the manager lists"
"$root/tools/wine/winerun.sh" acquire.exe --list || true
echo
echo "== acquisition without user interface, native transfer"
set +e
"$root/tools/wine/winerun.sh" acquire.exe --source "Test Unit" --xfer native --out 'Z:'"${out//\//\\}" \
  --timeout 20 --trace --show-log
status=$?
set -e
/usr/lib/wine/wineserver -k 2>/dev/null || true
echo
echo "demo finished (acquire exit code $status)"
