#!/bin/bash
# Installs what a fresh Debian 12 machine lacks to build and test the project, and makes Debian's
# source packages reachable (the Windows builds compile libtiff and libjpeg-turbo from them).
# A no-op when everything is present. Needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  libz-mingw-w64-dev nasm dpkg-dev xz-utils
  libtiff-dev libjpeg-dev zlib1g-dev
  wine64 xvfb xauth
  python3 python3-pyftpdlib curl lftp libtiff-tools libjpeg-turbo-progs imagemagick
  msitools wixl
  locales
)

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
updated=0
apt_update() {
  if ((!updated)); then $SUDO apt-get update -q; updated=1; fi
}

# Source indexes: a fresh machine has deb entries only. Add a deb-src twin of every Debian entry
# (deb822 .sources stanzas and one-line .list entries alike) in files of our own, unless some
# deb-src entry exists already.
deb_src_file=/etc/apt/sources.list.d/talvo-deb-src
targets=$(apt-get indextargets --no-release-info --format '$(CREATED_BY) $(FILENAME)' 2>/dev/null || true)
if ! grep '^Sources ' <<<"$targets" >/dev/null; then
  echo "setup-deps: adding deb-src entries beside the deb entries (${deb_src_file}.*)"
  twin822=$(
    for f in /etc/apt/sources.list.d/*.sources; do
      [[ -f $f ]] || continue
      # One stanza per paragraph; keep enabled stanzas of type deb whose URIs are a Debian archive.
      awk -v RS= -v ORS='\n\n' '
        /(^|\n)Enabled:[ \t]*no/ { next }
        !/(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ { next }
        !/(^|\n)URIs:[^\n]*\/debian/ { next }
        { sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f"
    done
  )
  twinlist=$(
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      grep -E '^[[:space:]]*deb[[:space:]].*/debian' | sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' || true
  )
  if [[ -z "$twin822$twinlist" ]]; then
    echo "setup-deps: no Debian archive entry found in /etc/apt to add deb-src entries for" >&2
    exit 1
  fi
  if [[ -n "$twin822" ]]; then printf '%s\n' "$twin822" | $SUDO tee "$deb_src_file.sources" >/dev/null; fi
  if [[ -n "$twinlist" ]]; then printf '%s\n' "$twinlist" | $SUDO tee "$deb_src_file.list" >/dev/null; fi
  apt_update
fi
# Source indexes never fetched (deb-src entries without an update since): fetch them.
while read -r kind index; do
  if [[ $kind == Sources ]] && ! compgen -G "$index*" >/dev/null; then apt_update; break; fi
done <<<"$targets"

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup-deps: installing ${missing[*]}"
  apt_update
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A decimal-comma locale for the tests that check that stored numbers do not follow the locale.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  echo "setup-deps: generating the de_DE.UTF-8 locale"
  if ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi

# The 32-bit Wine, for the win32 build's run-time tests, where this machine runs 32-bit code.
if "$(dirname "$0")/wine/probe32.sh" >/dev/null; then
  if [[ "$(dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null || true)" != "install ok installed" ]]; then
    echo "setup-deps: installing the 32-bit Wine (wine32:i386)"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      $SUDO dpkg --add-architecture i386
      updated=0
    fi
    apt_update
    $SUDO apt-get install -y -q --no-install-recommends wine32:i386
  fi
else
  echo "setup-deps: $("$(dirname "$0")/wine/probe32.sh")"
  echo "setup-deps: the win32 build's run-time tests will not run here (static checks only)"
fi
