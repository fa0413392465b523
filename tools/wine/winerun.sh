#!/bin/bash
# Runs a 64-bit Windows program under wine64 in the build's own Wine prefix.
#   TALVO_WINEPREFIX    prefix folder (created on first use, then reused)
#   TALVO_NEEDS_DISPLAY run under xvfb-run when no DISPLAY is set
#   TALVO_WINEDEBUG     WINEDEBUG channels (default: -all)
#   TALVO_WINE_LOCALE   locale of the Windows session, e.g. de_DE.UTF-8 (passed to Wine as LC_ALL;
#                       the locale need not be installed on this machine)
set -euo pipefail

prefix=${TALVO_WINEPREFIX:-${WINEPREFIX:-}}
if [[ -z "$prefix" ]]; then
  echo "winerun: set TALVO_WINEPREFIX" >&2
  exit 2
fi
wine=/usr/lib/wine/wine64
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=${TALVO_WINEDEBUG:--all}
# Our test source manager beside the program, never Wine's built-in twain_32.dll.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-twain_32,twaindsm=n,b}

if [[ ! -f "$prefix/system.reg" ]]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [[ ! -f "$prefix/system.reg" ]]; then
      # No Mono/Gecko installer prompts in a fresh prefix.
      WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot -i >/dev/null 2>&1 || true
      /usr/lib/wine/wineserver -w || true
    fi
  ) 9>"$prefix.lock"
fi

run=("$wine")
if [[ -n "${TALVO_WINE_LOCALE:-}" ]]; then run=(env "LC_ALL=$TALVO_WINE_LOCALE" "$wine"); fi
if [[ -z "${DISPLAY:-}" && -n "${TALVO_NEEDS_DISPLAY:-}" ]]; then
  exec xvfb-run -a "${run[@]}" "$@"
fi
exec "${run[@]}" "$@"
