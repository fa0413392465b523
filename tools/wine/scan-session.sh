# Shell pieces shared by tools/demo.sh and tools/try.sh (sourced, not run): a Wine prefix with the
# data source installed, a display, the scanner simulator and unit 1 pointing at it.
# The caller sets root (the repository) and defines fail "<reason>", which must not return.

session_sim_pid=""
session_xvfb_pid=""
session_work=""

# session_build <build folder or empty> <builds...>: with no folder, installs what is missing and
# builds the given builds (build/win64 is the one used); sets build, bin and pages.
session_build() {
  local given=$1
  shift
  if [[ -z $given ]]; then
    "$root/tools/setup-deps.sh" || fail "setup-deps"
    "$root/tools/build.sh" "$@" || fail "build"
    build=$root/build/win64
  else
    build=$(cd "$given" 2>/dev/null && pwd) || fail "no build folder $given"
  fi
  bin=$build/bin
  pages=$build/fixtures/pages
}

# session_build_missing: whether the build lacks a file that a scan needs.
session_build_missing() {
  local f
  for f in pelvor.ds pelvorENU.dll pelvorLOC.dll TWAINDSM.DLL acquire.exe; do
    [[ -f $bin/$f ]] || return 0
  done
  [[ -f $pages/pages.json ]] || return 0
  return 1
}

session_check_build() {
  local f
  for f in pelvor.ds pelvorENU.dll pelvorLOC.dll TWAINDSM.DLL acquire.exe; do
    [[ -f $bin/$f ]] || fail "missing-$f"
  done
  [[ -f $pages/pages.json ]] || fail "no page fixtures in $pages"
}

# session_begin <prefix> --prefix|--new-prefix: a work folder, the prefix (made when missing, or
# made anew), a display and one wineserver for the session; session_end undoes it (the caller
# traps it on EXIT).
session_begin() {
  export TALVO_WINEPREFIX=$1
  export WINEPREFIX=$TALVO_WINEPREFIX
  session_work=$(mktemp -d "$build/session.XXXXXX")
  "$root/tools/wine/winerun.sh" "$2" >/dev/null || fail "wine-prefix"
  # Message boxes and the progress indicator need a display.
  if [[ -z "${DISPLAY:-}" ]]; then
    local n
    for n in $(seq 140 180); do
      if [[ ! -e /tmp/.X$n-lock ]]; then
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        session_xvfb_pid=$!
        export DISPLAY=:$n
        break
      fi
    done
    sleep 1
  fi
  /usr/lib/wine/wineserver -p 2>/dev/null || true
}

session_end() {
  session_stop_sim
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  if [[ -n $session_xvfb_pid ]]; then kill "$session_xvfb_pid" 2>/dev/null; fi
  if [[ -n $session_work ]]; then rm -rf "$session_work"; fi
}

# session_start_sim <record file> <simulator options...>: starts the simulator on a free port with
# the build's page fixtures; prints where it listens and sets sim_port.
session_start_sim() {
  local record=$1 listen
  shift
  /usr/bin/python3 "$root/tools/scanner-sim/scanner_sim.py" --port 0 --pages "$pages" --record "$record" "$@" \
    >"$session_work/sim.out" 2>"$session_work/sim.err" &
  session_sim_pid=$!
  for _ in $(seq 50); do
    grep -q "^listening on " "$session_work/sim.out" 2>/dev/null && break
    sleep 0.1
  done
  listen=$(grep -m1 "^listening on " "$session_work/sim.out") ||
    fail "the simulator did not start: $(tail -1 "$session_work/sim.err")"
  sim_port=${listen##*:}
  echo "${listen#listening on }"
}

session_stop_sim() {
  if [[ -n $session_sim_pid ]]; then kill "$session_sim_pid" 2>/dev/null && wait "$session_sim_pid" 2>/dev/null; fi
  session_sim_pid=""
}

# session_install: pelvor.ds, its language libraries and the request templates where the 64-bit
# source managers look.
session_install() {
  local sources=$TALVO_WINEPREFIX/drive_c/windows/twain_64/talvo
  mkdir -p "$sources"
  cp "$bin/pelvor.ds" "$bin/pelvorENU.dll" "$bin/pelvorLOC.dll" "$root"/resources/templates/*.xml "$sources/" ||
    fail "install"
}

# session_free_port: a TCP port of 127.0.0.1 that is free now.
session_free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# session_unit <name> <scanner port> ftp <FTP port>
# session_unit <name> <scanner port> share <share name>: unit 1 is the scanner at 127.0.0.1:<port>;
# its pages come by FTP to the source's receiver, or into the shared folder C:\<share name>.
session_unit() {
  local name=$1 port=$2 mode=$3 value=$4 client
  local key='HKEY_CURRENT_USER\Software\Talvo Corporation\Talvo Document Scan'
  if [[ $mode == ftp ]]; then
    client=$(printf '"FileTransferMode"=dword:00000001\r\n"FtpPort"=dword:%08x' "$value")
  else
    client=$(printf '"FileTransferMode"=dword:00000000\r\n"PublicFolder"="C:\\\\%s"\r\n"ShareName"="%s"' "$value" "$value")
  fi
  printf 'REGEDIT4\r\n\r\n[%s\\Unit1]\r\n"Name"="%s"\r\n"NetAddr"="127.0.0.1"\r\n"Port"=dword:%08x\r\n\r\n[%s\\Client]\r\n%s\r\n' \
    "$key" "$name" "$port" "$key" "$client" >"$session_work/unit.reg"
  "$root/tools/wine/winerun.sh" reg import "Z:${session_work//\//\\}\\unit.reg" >/dev/null 2>&1 || fail "registry"
}
