#!/bin/bash
# The main job: builds everything, then scans a three-page job from the scanner simulator into an
# application under wine64, the way a user scans from a networked scanner:
#
#   1. builds native, win64 and win32 (tools/build.sh);
#   2. makes a fresh Wine prefix and installs pelvor.ds, its language libraries and the request
#      templates where TWAIN source managers look;
#   3. starts the scanner simulator (3 sheets, one-sided, pages delivered by FTP) and configures
#      unit 1 in Wine's registry to use it;
#   4. runs acquire.exe through the test source manager without user interface (native transfer,
#      colour, 300 dpi), printing every triplet it sends, and saves the pages as bitmaps in
#      build/demo-output (the source's diagnostic log beside them, as kdslog.txt);
#   5. stops the simulator and ends with "RESULT status=ok pages=N", or with status=failed and
#      the reason and a non-zero exit code.
#
# TALVO_BUILD_DIR=<win64 build folder> skips step 1 and uses that build (already built).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/demo-output

fail() {
  echo "RESULT status=failed reason=$1"
  exit 1
}

# shellcheck source=wine/scan-session.sh
source "$root/tools/wine/scan-session.sh"
session_build "${TALVO_BUILD_DIR:-}" native win64 win32
session_check_build

rm -rf "$out" && mkdir -p "$out"
trap session_end EXIT

echo "== fresh Wine prefix $build/prefix-demo"
session_begin "$build/prefix-demo" --new-prefix

echo "== scanner simulator: 3 sheets, one-sided, FTP delivery"
record=$out/simulator.jsonl
session_start_sim "$record" --name "Demo TX-600" --sheets 3 --duplex false
ftp_port=$(session_free_port)

echo "== pelvor.ds, language libraries and request templates; unit 1"
session_install
session_unit "Demo Scanner" "$sim_port" ftp "$ftp_port"
echo "Demo Scanner: scanner 127.0.0.1:$sim_port, pages by FTP to port $ftp_port"

echo
echo "== acquisition without user interface, native transfer"
cd "$bin" || fail "no $bin"
"$root/tools/wine/winerun.sh" acquire.exe --source "Demo Scanner" --xfer native --out "Z:${out//\//\\}" \
  --cap ICAP_PIXELTYPE=2 --cap ICAP_XRESOLUTION=300:fix32 --cap ICAP_YRESOLUTION=300:fix32 \
  --timeout 60 --trace --show-log --answer-boxes ok >"$session_work/acquire.out" 2>&1
status=$?
# The source's log goes beside the pages; the rest is the application's own account.
sed -n '/^---- source log ----$/,/^---- end of source log ----$/p' "$session_work/acquire.out" | sed '1d;$d' >"$out/kdslog.txt"
sed '/^---- source log ----$/,/^---- end of source log ----$/d' "$session_work/acquire.out" | grep -v '^RESULT '
echo "(the source's log: $out/kdslog.txt)"

session_stop_sim
delivered=$(grep -c '"event": "page".*"result": "delivered"' "$record" || true)
echo "simulator: $delivered pages delivered"

result=$(grep -m1 '^RESULT ' "$session_work/acquire.out")
pages_done=$(find "$out" -maxdepth 1 -name 'page-*.bmp' | wc -l)
if [[ $status -ne 0 || $result != "RESULT status=ok"* ]]; then
  reason=$(sed -n 's/.*reason=\(.*\)/\1/p' <<<"$result")
  fail "${reason:-acquire exit code $status} pages=$pages_done"
fi
if [[ $pages_done -ne $delivered || $pages_done -eq 0 ]]; then
  fail "pages saved $pages_done, delivered $delivered"
fi
echo "pages: $(find "$out" -maxdepth 1 -name 'page-*.bmp' -printf '%f\n' | sort | tr '\n' ' ')in $out"
echo "RESULT status=ok pages=$pages_done"
