#!/bin/bash
# Static checks of a language library (win32 or win64): a DLL image whose only section is the
# resource section, with no entry point, no imports and no exports, and that can be loaded at any
# base address.
# Usage: check_resource_dll.sh <pelvorXXX.dll>
set -euo pipefail
file=$1
objdump=x86_64-w64-mingw32-objdump
if file "$file" | grep -q 'Intel 80386'; then objdump=i686-w64-mingw32-objdump; fi
headers=$($objdump -h -p "$file")
fail=0
check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then echo "ok   $file: $what"; else echo "FAIL $file: $what"; fail=1; fi
}

sections=$(awk '/^Sections:/{s=1;next} s&&/^ *[0-9]+ /{print $2}' <<<"$headers" | tr '\n' ' ')
check "only a resource section (found: $sections)" test "$sections" = ".rsrc "
check "a DLL" grep -qE '^[[:space:]]+DLL$' <<<"$headers"
check "no entry point" grep -qE '^AddressOfEntryPoint[[:space:]]+0+$' <<<"$headers"
check "not fixed to its base address" bash -c '! grep -q "relocations stripped" <<<"$1"' _ "$headers"
check "no imports" bash -c '! grep -q "DLL Name:" <<<"$1"' _ "$headers"
check "no exports" bash -c '! grep -q "Export Address Table" <<<"$1"' _ "$headers"
check "a resource directory" grep -qE 'Entry 2 [0-9a-f]*[1-9a-f][0-9a-f]* [0-9a-f]+ Resource Directory' <<<"$headers"
exit $fail
