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

if [[ -z "${TALVO_BUILD_DIR:-}" ]]; then
  "$root/tools/setup-deps.sh" || fail "setup-deps"
  "$root/tools/build.sh" native win64 win32 || fail "build"
  build=$root/build/win64
else
  build=$(cd "$TALVO_BUILD_DIR" 2>/dev/null && pwd) || fail "no build folder $TALVO_BUILD_DIR"
fi
bin=$build/bin
pages=$build/fixtures/pages
for f in pelvor.ds pelvorENU.dll pelvorLOC.dll TWAINDSM.DLL acquire.exe; do
  [[ -f $bin/$f ]] || fail "missing-$f"
done
[[ -f $pages/pages.json ]] || fail "no page fixtures in $pages"

export TALVO_WINEPREFIX=$build/prefix-demo
export WINEPREFIX=$TALVO_WINEPREFIX
rm -rf "$out" && mkdir -p "$out"
work=$(mktemp -d "$build/demo.XXXXXX")
sim_pid=""
xvfb_pid=""
cleanup() {
  if [[ -n $sim_pid ]]; then kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null; fi
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== fresh Wine prefix $TALVO_WINEPREFIX"
"$root/tools/wine/winerun.sh" --new-prefix >/dev/null || fail "wine-prefix"
# Message boxes and the progress indicator need a display.
if [[ -z "${DISPLAY:-}" ]]; then
  for n in $(seq 140 180); do
    if [[ ! -e /tmp/.X$n-lock ]]; then
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      xvfb_pid=$!
      export DISPLAY=:$n
      break
    fi
  done
  sleep 1
fi
/usr/lib/wine/wineserver -p 2>/dev/null || true

echo "== scanner simulator: 3 sheets, one-sided, FTP delivery"
record=$out/simulator.jsonl
/usr/bin/python3 "$root/tools/scanner-sim/scanner_sim.py" --port 0 --pages "$pages" --record "$record" \
  --name "Demo TX-600" --sheets 3 --duplex false >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 50); do
  grep -q "^listening on " "$work/sim.out" 2>/dev/null && break
  sleep 0.1
done
listen=$(grep -m1 "^listening on " "$work/sim.out") || fail "the simulator did not start: $(tail -1 "$work/sim.err")"
sim_port=${listen##*:}
echo "${listen#listening on }"
ftp_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

echo "== pelvor.ds, language libraries and request templates; unit 1"
sources=$TALVO_WINEPREFIX/drive_c/windows/twain_64/talvo
mkdir -p "$sources"
cp "$bin/pelvor.ds" "$bin/pelvorENU.dll" "$bin/pelvorLOC.dll" "$root"/resources/templates/*.xml "$sources/"
key='HKEY_CURRENT_USER\Software\Talvo Corporation\Talvo Document Scan'
printf 'REGEDIT4\r\n\r\n[%s\\Unit1]\r\n"Name"="Demo Scanner"\r\n"NetAddr"="127.0.0.1"\r\n"Port"=dword:%08x\r\n\r\n[%s\\Client]\r\n"FileTransferMode"=dword:00000001\r\n"FtpPort"=dword:%08x\r\n' \
  "$key" "$sim_port" "$key" "$ftp_port" >"$work/unit.reg"
"$root/tools/wine/winerun.sh" reg import "Z:${work//\//\\}\\unit.reg" >/dev/null 2>&1 || fail "registry"
echo "Demo Scanner: scanner 127.0.0.1:$sim_port, pages by FTP to port $ftp_port"

echo
echo "== acquisition without user interface, native transfer"
cd "$bin" || fail "no $bin"
"$root/tools/wine/winerun.sh" acquire.exe --source "Demo Scanner" --xfer native --out "Z:${out//\//\\}" \
  --cap ICAP_PIXELTYPE=2 --cap ICAP_XRESOLUTION=300:fix32 --cap ICAP_YRESOLUTION=300:fix32 \
  --timeout 60 --trace --show-log --answer-boxes ok >"$work/acquire.out" 2>&1
status=$?
# The source's log goes beside the pages; the rest is the application's own account.
sed -n '/^---- source log ----$/,/^---- end of source log ----$/p' "$work/acquire.out" | sed '1d;$d' >"$out/kdslog.txt"
sed '/^---- source log ----$/,/^---- end of source log ----$/d' "$work/acquire.out" | grep -v '^RESULT '
echo "(the source's log: $out/kdslog.txt)"

kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
sim_pid=""
delivered=$(grep -c '"event": "page".*"result": "delivered"' "$record" || true)
echo "simulator: $delivered pages delivered"

result=$(grep -m1 '^RESULT ' "$work/acquire.out")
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
