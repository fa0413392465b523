#!/bin/bash
# Runs a Windows program under Wine in the build's own Wine prefix. The prefix is a 64-bit one
# (WoW64): 64-bit programs run under wine64, 32-bit ones (a PE image for i386) under Debian's
# 32-bit loader (wine32:i386), which shares the prefix, its registry and C:\Windows\twain_32.
#   TALVO_WINEPREFIX    prefix folder (created on first use, then reused)
#   TALVO_NEEDS_DISPLAY run under xvfb-run when no DISPLAY is set
#   TALVO_WINEDEBUG     WINEDEBUG channels (default: -all)
#   TALVO_WINE_LOCALE   locale of the Windows session, e.g. de_DE.UTF-8 (passed to Wine as LC_ALL;
#                       the locale need not be installed on this machine)
# Usage: winerun.sh <program> [args...]
#        winerun.sh --prefix       create the prefix if it is not ready, run nothing
#        winerun.sh --new-prefix   stop the prefix's Wine processes, delete it and create it anew
#
# A prefix is ready only when <prefix>/.talvo-prefix-ready exists. It is built in <prefix>.new:
# wineboot must succeed, every process of that prefix must have ended (its wineserver exited) and
# kernel32.dll and the registry must be in place; then the stamp is written and the folder renamed
# to <prefix> in one step, so nobody ever runs a program in a half-made prefix. (Wine writes
# system.reg whenever its wineserver exits, also after a failed or cut-short wineboot.) A failed
# creation is tried once more; creation holds <prefix>.lock.
#
# Every prefix gets the project's Wine settings (see apply_settings); a ready prefix made before
# the settings changed gets them once, recorded in <prefix>/.talvo-prefix-settings.
#
# Wine's services (services.exe, the desktop's explorer.exe, winedevice.exe ...) outlive the program
# that started them and keep its standard output and error open, so a pipe such as
# "winerun.sh prog | head" would not end (with a wineserver kept alive by -p, never). When the
# prefix's services.exe is not running, the services are therefore started first with their output
# at /dev/null, and only then the program.
set -euo pipefail

prefix=${TALVO_WINEPREFIX:-${WINEPREFIX:-}}
if [[ -z "$prefix" ]]; then
  echo "winerun: set TALVO_WINEPREFIX" >&2
  exit 2
fi
prefix=${prefix%/}
wine=/usr/lib/wine/wine64
wine32=/usr/lib/wine/wine
wineserver=/usr/lib/wine/wineserver
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=${TALVO_WINEDEBUG:--all}
# Our test source manager beside the program, never Wine's built-in twain_32.dll.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-twain_32,twaindsm=n,b}
stamp=.talvo-prefix-ready
settings_stamp=.talvo-prefix-settings
settings_version=1

complete() {
  [[ -f $1/system.reg && -f $1/user.reg && -L $1/dosdevices/c: && -f $1/drive_c/windows/system32/kernel32.dll ]]
}

# Ends every Wine process of prefix $1 (through its wineserver) and deletes the prefix, together
# with the socket folder that Debian's Wine made for it under TMPDIR.
remove_prefix() {
  [[ -e $1 ]] || return 0
  WINEPREFIX=$1 "$wineserver" -k 9>&- >/dev/null 2>&1 || true
  WINEPREFIX=$1 "$wineserver" -w 9>&- >/dev/null 2>&1 || true
  local sockets
  sockets=$(cat "$1/wineserver" 2>/dev/null || true)
  if [[ $sockets =~ ^wine-[A-Za-z0-9]{6}$ ]]; then rm -rf "${TMPDIR:-/tmp}/$sockets"; fi
  rm -rf "$1"
}

# The project's settings of prefix $1: no window manager runs on the project's virtual displays, so
# Wine must not wait for one (it would wait 2 s to withdraw every window it hides, such as the
# progress indicator at the end of each job). Raise settings_version when they change.
apply_settings() {
  WINEPREFIX=$1 "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f 9>&- </dev/null || return 1
  echo "$settings_version" >"$1/$settings_stamp"
}

settings_current() {
  [[ $(cat "$1/$settings_stamp" 2>/dev/null) == "$settings_version" ]]
}

# Creates $prefix through $prefix.new; returns non-zero (with wineboot's output) when two tries failed.
create_prefix() {
  local new=$prefix.new log=$prefix.create.log rc attempt
  : >"$log"
  for attempt in 1 2; do
    remove_prefix "$new"
    rc=0
    echo "== attempt $attempt: wineboot -i" >>"$log"
    # No Mono/Gecko installer prompts in a fresh prefix.
    WINEPREFIX=$new WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot -i 9>&- >>"$log" 2>&1 || rc=$?
    if ((rc == 0)); then apply_settings "$new" >>"$log" 2>&1 || rc=$?; fi
    # wineboot's services run on after it; the prefix is finished when its wineserver has exited.
    WINEPREFIX=$new "$wineserver" -w 9>&- >>"$log" 2>&1 || true
    if ((rc == 0)) && complete "$new"; then
      date -u +%FT%TZ >"$new/$stamp"
      remove_prefix "$prefix"
      mv -T "$new" "$prefix"
      return 0
    fi
    echo "winerun: creating the Wine prefix $prefix failed (attempt $attempt: wineboot exit $rc$(complete "$new" || echo ', prefix incomplete'))" >&2
  done
  tail -n 40 "$log" >&2
  remove_prefix "$new"
  return 1
}

mode=run
case ${1:-} in
  --prefix) mode=prefix ;;
  --new-prefix) mode=new ;;
  "") echo "usage: winerun.sh <program> [args...] | --prefix | --new-prefix" >&2; exit 2 ;;
esac

if [[ $mode == new || ! -f $prefix/$stamp ]] || ! settings_current "$prefix"; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [[ $mode == new ]]; then remove_prefix "$prefix"; fi
  if [[ ! -f $prefix/$stamp ]]; then create_prefix || exit 1; fi
  if ! settings_current "$prefix"; then
    if ! apply_settings "$prefix" >/dev/null 2>&1; then
      echo "winerun: applying the settings of the Wine prefix $prefix failed" >&2
      exit 1
    fi
  fi
  exec 9>&-
fi
[[ $mode == run ]] || exit 0

# The machine type of a PE image: 014c (i386), 8664 (x86-64), or nothing for anything else (a
# program of Wine's own, such as cmd or reg, which runs as 64-bit).
pe_machine() {
  [[ -f $1 ]] || return 0
  local off
  off=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ') || return 0
  [[ $off =~ ^[0-9]+$ ]] || return 0
  [[ $(od -An -c -j"$off" -N2 "$1" 2>/dev/null | tr -d ' ') == PE ]] || return 0
  od -An -tx2 -j$((off + 4)) -N2 "$1" 2>/dev/null | tr -d ' '
}
if [[ $(pe_machine "$1") == 014c ]]; then
  if [[ ! -x $wine32 ]]; then
    echo "winerun: $1 is a 32-bit program and the 32-bit Wine ($wine32, wine32:i386) is not installed" >&2
    exit 2
  fi
  wine=$wine32
fi

run=("$wine")
if [[ -n "${TALVO_WINE_LOCALE:-}" ]]; then run=(env "LC_ALL=$TALVO_WINE_LOCALE" "$wine"); fi
# Whether this prefix's services.exe runs (a process of this user with this WINEPREFIX).
services_running() {
  local pid
  for pid in $(pgrep -u "$(id -u)" -f '^C:\\windows\\system32\\services\.exe' 2>/dev/null); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$prefix"; then return 0; fi
  done
  return 1
}
if ! services_running; then
  "${run[@]}" cmd /c exit 0 9>&- </dev/null >/dev/null 2>&1 || true
fi
if [[ -z "${DISPLAY:-}" && -n "${TALVO_NEEDS_DISPLAY:-}" ]]; then
  exec xvfb-run -a "${run[@]}" "$@"
fi
exec "${run[@]}" "$@"
