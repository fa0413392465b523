#!/bin/bash
# Runs every test of the project: installs what is missing, builds all builds, then runs
#   native unit tests, the same tests under AddressSanitizer/UBSan, the fuzz targets,
#   the Windows tests under wine64 and, where this machine runs 32-bit code, under the 32-bit
#   Wine (one Xvfb display and one persistent wineserver for each build's run), and the static
#   checks of both Windows builds.
# Usage: tools/test.sh [build...]   (default: native asan fuzz win64 win32)
#   TALVO_CTEST_ARGS passes more arguments to ctest, e.g. TALVO_CTEST_ARGS='-R ftp' tools/test.sh win64
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
builds=("$@")
((${#builds[@]})) || builds=(native asan fuzz win64 win32)
jobs=${TALVO_JOBS:-$(nproc)}

"$root/tools/setup-deps.sh"
"$root/tools/build.sh" "${builds[@]}"

failed=()
cleanup() {
  if [[ -n "${WINEPREFIX:-}" ]]; then /usr/lib/wine/wineserver -k 2>/dev/null || true; fi
  if [[ -n "${xvfb_pid:-}" ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

for b in "${builds[@]}"; do
  dir=$root/build/$b
  echo "== test $b"
  start=$SECONDS
  if [[ $b == win32 ]] && ! grep -q 'runs 32-bit code$' "$dir/win32-runtime.txt" 2>/dev/null; then
    echo "== test win32: the 32-bit run-time suite is not run ($(cat "$dir/win32-runtime.txt" 2>/dev/null || echo 'no probe result')); static checks only"
  fi
  if [[ $b == win64 ]] || { [[ $b == win32 ]] && grep -q 'runs 32-bit code$' "$dir/win32-runtime.txt" 2>/dev/null; }; then
    export TALVO_WINEPREFIX=$dir/wineprefix WINEPREFIX=$dir/wineprefix
    # Create the prefix once (winerun.sh fails rather than leave a half-made one), give the tests
    # one virtual display, and keep one wineserver for the whole run (back-to-back launches
    # otherwise fail now and then). The server persists before the first program starts the
    # prefix's services, so they belong to this script and not to a test's output pipe.
    if ! "$root/tools/wine/winerun.sh" --prefix; then
      echo "FAILED: the Wine prefix $WINEPREFIX could not be created"
      failed+=("$b")
      continue
    fi
    for n in $(seq 90 120); do
      if [[ ! -e /tmp/.X$n-lock ]]; then
        Xvfb :$n -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        export DISPLAY=:$n
        break
      fi
    done
    sleep 1
    /usr/lib/wine/wineserver -p 2>/dev/null || true  # already running is fine
    "$root/tools/wine/winerun.sh" cmd /c exit 0 >/dev/null 2>&1 || true
  fi
  # shellcheck disable=SC2086  # the extra arguments are meant to split
  if ! (cd "$dir" && ctest --output-on-failure -j "$jobs" ${TALVO_CTEST_ARGS:-}); then
    failed+=("$b")
  fi
  echo "== test $b: $((SECONDS - start)) s"
  # Each Windows build has a prefix and a display of its own: end this one's before the next.
  cleanup
  unset WINEPREFIX TALVO_WINEPREFIX xvfb_pid
done

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "ALL TESTS PASSED (${builds[*]}) in $SECONDS s"
