#!/bin/bash
# Configures and builds one or more of the project's builds, each in build/<name>:
#   native   Linux g++: portable core, unit tests, benchmarks
#   asan     Linux g++ with AddressSanitizer and UBSan: the same unit tests
#   fuzz     Linux clang with libFuzzer
#   win64    x86_64-w64-mingw32 (posix threads): the product and its Windows tests (run under wine64)
#   win32    i686-w64-mingw32 (posix threads): the product, built and checked
# Usage: tools/build.sh [build...]   (default: native win64 win32)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${TALVO_JOBS:-$(nproc)}
builds=("$@")
((${#builds[@]})) || builds=(native win64 win32)

mkdir -p "$root/build"
for b in "${builds[@]}"; do
  dir=$root/build/$b
  args=(-S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  case $b in
    native) ;;
    asan)   args+=(-DTALVO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
    fuzz)   args+=(-DTALVO_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
    win64)  args+=(-DCMAKE_TOOLCHAIN_FILE=$root/cmake/toolchain-win64.cmake) ;;
    win32)  args+=(-DCMAKE_TOOLCHAIN_FILE=$root/cmake/toolchain-win32.cmake) ;;
    *) echo "build.sh: unknown build '$b'" >&2; exit 2 ;;
  esac
  # The win32 build runs its tests only where 32-bit code runs: configure again when the machine's
  # answer changed since the last configuration (the 32-bit Wine installed, say).
  if [[ $b == win32 && -f $dir/Makefile ]] &&
     [[ "$("$root/tools/wine/probe32.sh" --wine)" != "$(cat "$dir/win32-runtime.txt" 2>/dev/null)" ]]; then
    cmake "${args[@]}" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
  fi
  if [[ ! -f $dir/Makefile ]]; then
    cmake "${args[@]}" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
  fi
  echo "== build $b"
  start=$SECONDS
  cmake --build "$dir" -j "$jobs"
  echo "== build $b: $((SECONDS - start)) s"
done
