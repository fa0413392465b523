#!/bin/bash
# winerun.sh with its output piped into "head -1" returns promptly on a fresh wineserver (Wine's
# services, which outlive the program, must not hold the pipe), and acquire --help exits 0 with the
# usage on stdout while a wrong argument exits 2.
# Usage: winerun_pipe_test.sh <build folder>   (runs in a prefix of its own under the build folder,
# deleted at the end: a prefix takes more than a gigabyte)
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "$1" && pwd) || exit 2
winerun=$root/tools/wine/winerun.sh
export TALVO_WINEPREFIX=$build/prefix-winerun-pipe WINEPREFIX=$build/prefix-winerun-pipe
limit=8  # seconds; a held pipe lasts as long as the services, which a kept-alive wineserver keeps
failures=0
check() {
  if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
stop_server() {
  /usr/lib/wine/wineserver -k </dev/null >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w </dev/null >/dev/null 2>&1 || true
}
work=$(mktemp -d)
trap 'stop_server; rm -rf "$work" "$TALVO_WINEPREFIX" "$TALVO_WINEPREFIX".lock "$TALVO_WINEPREFIX".create.log' EXIT

"$winerun" --prefix </dev/null >/dev/null 2>&1 || { echo "FAILED: the prefix could not be made"; exit 1; }
managed() { grep -A3 -F '[Software\\Wine\\X11 Driver]' "$TALVO_WINEPREFIX/user.reg" | grep -qxF '"Managed"="N"'; }
check "the prefix has Managed=N" managed
cd "$build/bin" || exit 2

# The reader waits for more than the program writes, so it ends only at end of file: a program
# that writes nothing into "head -1", and one line into "cat"; stderr goes to the pipe too.
piped() {
  local reader=$1 expected=$2 start ms out pid waited=0
  shift 2
  # A fresh wineserver, kept alive as tools/test.sh keeps one, with no services yet.
  stop_server
  /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
  start=$(date +%s%N)
  ("$winerun" "$@" 2>&1 </dev/null | $reader | tr -d '\r' >"$work/out") &
  pid=$!
  while kill -0 "$pid" 2>/dev/null && ((waited < limit * 10)); do
    sleep 0.1
    waited=$((waited + 1))
  done
  ms=$((($(date +%s%N) - start) / 1000000))
  if kill -0 "$pid" 2>/dev/null; then ms=-1; fi
  stop_server  # ends a pipe that Wine's services still hold
  wait "$pid"
  out=$(cat "$work/out")
  echo "$* | $reader: $( ((ms >= 0)) && echo "$ms ms" || echo "still open after $limit s"): ${out:-(nothing)}"
  check "$* | $reader returns within $limit s on a fresh wineserver" "((ms >= 0))"
  check "$* | $reader printed '$expected'" "[[ \$out == \"\$expected\" ]]"
}
piped "head -1" "" cmd /c exit 0
piped cat piped cmd /c echo piped

stop_server
usage=$("$winerun" acquire.exe --help 2>/dev/null </dev/null)
rc=$?
check "acquire --help exits 0 (exit $rc)" "((rc == 0))"
check "acquire --help prints the usage to stdout" "[[ \$usage == 'usage: acquire '* ]]"
"$winerun" acquire.exe --no-such-option </dev/null >/dev/null 2>&1
rc=$?
check "acquire with a wrong argument exits 2" "((rc == 2))"

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
