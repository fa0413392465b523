#!/bin/bash
# Builds the TIFF and JPEG codecs for a Windows build: static libtiff and libjpeg-turbo (SIMD) from
# Debian's source packages (pinned versions, checksums verified), compiled with the mingw-w64 posix
# toolchain of the project, zlib from Debian's libz-mingw-w64-dev. Installs into <prefix>:
#   <prefix>/include   tiff.h tiffconf.h tiffio.h tiffvers.h jpeglib.h jconfig.h jmorecfg.h jerror.h
#   <prefix>/lib       libtiff.a libjpeg.a
# Does nothing when <prefix> already holds this very build (stamp file, written last).
# The sources are fetched once into build/codec-src (TALVO_CODEC_SRC) and shared by all builds.
# Usage: tools/build-codecs.sh <win64|win32> <prefix>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if (($# != 2)); then
  echo "usage: $0 <win64|win32> <prefix>" >&2
  exit 2
fi
arch=$1
case $arch in
  win64) triple=x86_64-w64-mingw32 ;;
  win32) triple=i686-w64-mingw32 ;;
  *) echo "build-codecs: unknown architecture '$arch'" >&2; exit 2 ;;
esac
mkdir -p "$2"
prefix=$(cd "$2" && pwd)
jobs=${TALVO_JOBS:-$(nproc)}

# Debian 12 source packages. tiff comes from the main archive: the security archive's newest
# source cannot be downloaded here.
tiff_version=4.5.0-6+deb12u4
tiff_dir=tiff-4.5.0
jpeg_version=1:2.1.5-2
jpeg_dir=libjpeg-turbo-2.1.5
checksums="\
b32082304d725936078d687303fcf771c9ecf738b505f9a66a29e8ba282c8615  tiff_4.5.0-6+deb12u4.dsc
638f43d7dea33948d5dee7f39572fc0194d9cc3c74195de9dd26a4388a1f880a  tiff_4.5.0.orig.tar.bz2
4ee50a8cdf74a184d94e65a04f3c9de466cb0b74ef5393fb5ca65666fccb864b  tiff_4.5.0-6+deb12u4.debian.tar.xz
d718ead0dfbcbc8523665c02a7f7152e31039ded641d022868722623bb3b486d  libjpeg-turbo_2.1.5-2.dsc
254f3642b04e309fee775123133c6464181addc150499561020312ec61c1bf7c  libjpeg-turbo_2.1.5.orig.tar.gz
cdb2433c2f7101345c1ffa14efb943787c675b86354691a32490845fe4bc9237  libjpeg-turbo_2.1.5-2.debian.tar.xz
"
zlib=/usr/$triple/lib/libz.a   # the static library, not libz.dll.a beside it

# What the prefix must have been built from: the pinned sources and this very script.
stamp=$prefix/.talvo-codecs.stamp
key="$arch $tiff_version $jpeg_version $(sha256sum <"$0" | cut -c1-16)"
log() { echo "build-codecs: $*"; }
if [[ -f $stamp && $(cat "$stamp") == "$key" ]]; then
  log "$arch: up to date ($prefix)"
  exit 0
fi

# --- sources: downloaded and unpacked once, shared by every build -------------------------------
src=${TALVO_CODEC_SRC:-$root/build/codec-src}
mkdir -p "$src"
(
  flock 9
  if [[ ! -f $src/.unpacked || $(cat "$src/.unpacked") != "$tiff_version $jpeg_version" ]]; then
    cd "$src"
    if ! sha256sum --quiet -c <<<"$checksums" >/dev/null 2>&1; then
      "$root/tools/setup-deps.sh"   # deb-src entries and source indexes on a fresh machine
      log "downloading tiff $tiff_version and libjpeg-turbo $jpeg_version (Debian source packages)"
      rm -f ./*.dsc ./*.tar.*
      apt-get source --download-only -q "tiff=$tiff_version" "libjpeg-turbo=$jpeg_version"
    fi
    if ! sha256sum -c <<<"$checksums"; then
      echo "build-codecs: checksums of the downloaded source packages do not match" >&2
      exit 1
    fi
    rm -rf "$tiff_dir" "$jpeg_dir" .unpacked
    dpkg-source -x "tiff_${tiff_version}.dsc" "$tiff_dir"
    dpkg-source -x "libjpeg-turbo_${jpeg_version#*:}.dsc" "$jpeg_dir"
    echo "$tiff_version $jpeg_version" >.unpacked
  fi
) 9>"$src.lock"

# --- build, one architecture ----------------------------------------------------------------------
exec 8>"$prefix.lock"
flock 8
if [[ -f $stamp && $(cat "$stamp") == "$key" ]]; then
  log "$arch: up to date ($prefix, built while we waited)"
  exit 0
fi
start=$SECONDS
work=$prefix.work
rm -rf "$work" "$prefix"/{include,lib} "$stamp"
mkdir -p "$work" "$prefix/include" "$prefix/lib"

# The project's toolchain, with the prefix as a second root: the cross build finds only the mingw
# sysroot and what we built, never the host's headers, libraries or pkg-config files.
toolchain=$work/toolchain.cmake
cat >"$toolchain" <<EOF
include($root/cmake/toolchain-$arch.cmake)
list(APPEND CMAKE_FIND_ROOT_PATH $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} $prefix/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
EOF
common=(
  -DCMAKE_TOOLCHAIN_FILE="$toolchain"
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_INSTALL_LIBDIR=lib
  -DCMAKE_INSTALL_INCLUDEDIR=include
  -DBUILD_SHARED_LIBS=OFF
)

log "$arch: libjpeg-turbo $jpeg_version"
cmake -S "$src/$jpeg_dir" -B "$work/jpeg" "${common[@]}" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF -DWITH_12BIT=OFF \
  -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm -DCMAKE_ASM_NASM_FLAGS=--reproducible
# The library alone: the command-line programs and tests are not wanted, so no "install" target.
cmake --build "$work/jpeg" --target jpeg-static -j "$jobs"
cp "$work/jpeg/libjpeg.a" "$prefix/lib/"
cp "$work/jpeg/jconfig.h" "$src/$jpeg_dir"/{jerror.h,jmorecfg.h,jpeglib.h} "$prefix/include/"

log "$arch: libtiff $tiff_version"
# Every codec that defaults to "on if found" is switched off by name; CCITT, LZW, PackBits,
# JPEG (our libjpeg-turbo) and Deflate (zlib) stay. No tools, tests, contrib, docs or C++ API.
cmake -S "$src/$tiff_dir" -B "$work/tiff" "${common[@]}" \
  -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dtiff-opengl=OFF \
  -Dsphinx=OFF -Dcxx=OFF \
  -Dccitt=ON -Dlzw=ON -Dpackbits=ON -Djpeg=ON -Dzlib=ON \
  -Dthunder=OFF -Dnext=OFF -Dlogluv=OFF -Dmdi=OFF \
  -Dwebp=OFF -Dzstd=OFF -Dlzma=OFF -Djbig=OFF -Dlerc=OFF -Dlibdeflate=OFF -Dpixarlog=OFF \
  -Dold-jpeg=OFF -Djpeg12=OFF \
  -DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY="$prefix/lib/libjpeg.a" \
  -DZLIB_INCLUDE_DIR="/usr/$triple/include" -DZLIB_LIBRARY="$zlib"
codecs=$(grep -ohE '^#define [A-Z0-9]+_SUPPORT' "$work/tiff/libtiff/tiffconf.h" "$work/tiff/libtiff/tif_config.h" |
  grep -E ' (CCITT|JPEG|JBIG|LERC|LOGLUV|LZW|LZMA|NEXT|OJPEG|PACKBITS|PIXARLOG|THUNDER|ZIP|LIBDEFLATE|MDI|WEBP|ZSTD)_' |
  sed -E 's/#define ([A-Z0-9]+)_SUPPORT/\1/' | sort -u | tr '\n' ' ')
if [[ $codecs != "CCITT JPEG LZW PACKBITS ZIP " ]]; then
  echo "build-codecs: libtiff configured with codecs '$codecs', not 'CCITT JPEG LZW PACKBITS ZIP'" >&2
  exit 1
fi
cmake --build "$work/tiff" -j "$jobs"
cmake --install "$work/tiff" >/dev/null

for f in lib/libtiff.a lib/libjpeg.a include/tiffio.h include/jpeglib.h; do
  [[ -f $prefix/$f ]] || { echo "build-codecs: $prefix/$f missing after the build" >&2; exit 1; }
done
rm -rf "$work"
echo "$key" >"$stamp"
log "$arch: done in $((SECONDS - start)) s ($prefix)"
