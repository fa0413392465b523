#!/bin/bash
# Tells whether this machine runs 32-bit x86 code: assembles and links a tiny i386 Linux program
# (it exits with 42) and runs it. Some kernels have their 32-bit emulation switched off.
#   probe32.sh          exit 0 when 32-bit code runs, 1 when it does not
#   probe32.sh --wine   also requires the 32-bit Wine loader (wine32:i386)
# Prints one line saying what it found.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/p.s" <<'ASM'
.globl _start
_start:
  movl $1, %eax
  movl $42, %ebx
  int $0x80
ASM
if ! as --32 "$work/p.s" -o "$work/p.o" 2>/dev/null || ! ld -m elf_i386 "$work/p.o" -o "$work/p" 2>/dev/null; then
  echo "probe32: no 32-bit assembler or linker (binutils) to build the probe"
  exit 1
fi
"$work/p" 2>/dev/null
rc=$?
if ((rc != 42)); then
  echo "probe32: this machine does not run 32-bit code (the kernel refused a 32-bit program)"
  exit 1
fi
if [[ ${1:-} == --wine && ! -x /usr/lib/wine/wine ]]; then
  echo "probe32: 32-bit code runs, but the 32-bit Wine (wine32:i386) is not installed"
  exit 1
fi
echo "probe32: this machine runs 32-bit code"
exit 0
