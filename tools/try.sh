#!/bin/bash
# Scanning by hand: starts the scanner simulator, points unit 1 ("Try Scanner") of the prefix
# build/win64/prefix-try at it and runs acquire.exe there with the arguments given; the simulator
# stops at the end and acquire's exit code is the script's.
#   tools/try.sh [--share] [--sim OPTION]... [--] [acquire arguments...]
#   --share       pages come into the shared folder C:\TalvoShare of the prefix instead of by FTP
#   --sim OPTION  passes OPTION (one word; repeat it) to tools/scanner-sim/scanner_sim.py, e.g.
#                 --sim --sheets --sim 2 --sim --duplex --sim false
#   --help        this text; tools/try.sh -- --help shows acquire's arguments
# Without --source or --list acquire gets --source "Try Scanner"; without --out it saves the pages
# in build/try-output. The simulator's record of the run is build/try-output/simulator.jsonl.
# The prefix is made when missing and kept; delete it to start from nothing. When the build lacks
# a file the scan needs it is built first (tools/build.sh win64).
# TALVO_BUILD_DIR=<win64 build folder> uses that build as it is.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/try-output

fail() {
  echo "try: $1" >&2
  exit 1
}

mode=ftp
sim_args=()
while (($#)); do
  case $1 in
    --share) mode=share; shift ;;
    --sim) (($# >= 2)) || fail "--sim needs an option"; sim_args+=("$2"); shift 2 ;;
    -h|--help) sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
acquire_args=("$@")
has() {
  local a
  for a in "${acquire_args[@]}"; do [[ $a == "$1" ]] && return 0; done
  return 1
}
has --source || has --list || acquire_args=(--source "Try Scanner" "${acquire_args[@]}")
has --out || acquire_args+=(--out "Z:${out//\//\\}")

# shellcheck source=wine/scan-session.sh
source "$root/tools/wine/scan-session.sh"
if [[ -n "${TALVO_BUILD_DIR:-}" ]]; then
  session_build "$TALVO_BUILD_DIR"
else
  build=$root/build/win64 bin=$root/build/win64/bin pages=$root/build/win64/fixtures/pages
  if session_build_missing; then session_build "" win64; fi
fi
session_check_build

mkdir -p "$out" && rm -f "$out"/page-* "$out/simulator.jsonl"
trap session_end EXIT
echo "== Wine prefix $build/prefix-try"
session_begin "$build/prefix-try" --prefix
session_install

share=TalvoShare
if [[ $mode == share ]]; then
  mkdir -p "$TALVO_WINEPREFIX/drive_c/$share"
  sim_args+=(--share "$TALVO_WINEPREFIX/drive_c/$share")
fi
echo "== scanner simulator ${sim_args[*]:-(its defaults)}"
session_start_sim "$out/simulator.jsonl" --name "Try TX-600" "${sim_args[@]}"
if [[ $mode == ftp ]]; then
  ftp_port=$(session_free_port)
  session_unit "Try Scanner" "$sim_port" ftp "$ftp_port"
  echo "== unit 1 \"Try Scanner\": scanner 127.0.0.1:$sim_port, pages by FTP to port $ftp_port"
else
  session_unit "Try Scanner" "$sim_port" share "$share"
  echo "== unit 1 \"Try Scanner\": scanner 127.0.0.1:$sim_port, pages into the shared folder C:\\$share"
fi

echo "== acquire.exe ${acquire_args[*]}"
cd "$bin" || fail "no $bin"
"$root/tools/wine/winerun.sh" acquire.exe "${acquire_args[@]}"
status=$?
session_stop_sim
echo "== pages in $out: $(find "$out" -maxdepth 1 -name 'page-*' -printf '%f\n' | sort | tr '\n' ' ')"
exit $status
