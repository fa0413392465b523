#!/bin/bash
# Static checks of a built data source library (win32 or win64):
#   DS_Entry exported by name as ordinal 1, ordinal 999 present (DoConfigurationThing),
#   and no imports of mingw runtime DLLs (libstdc++, libgcc, winpthread).
# Usage: tools/check-pe.sh <pelvor.ds>
set -euo pipefail
file=$1
objdump=x86_64-w64-mingw32-objdump
if file "$file" | grep -q 'Intel 80386'; then objdump=i686-w64-mingw32-objdump; fi
dump=$($objdump -p "$file")
fail=0

base=$(grep -oP 'Ordinal Base \K[0-9]+' <<<"$dump")
# "[   0] +base[   1] ..." lines of the export address table, then "[   0] DS_Entry" in the name table.
ds_index=$(awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^[ \t]*\[/{gsub(/[\[\]]/,"");if($2=="DS_Entry"){print $1;exit}} t&&/^$/{exit}' <<<"$dump")
if [[ -z "$ds_index" ]]; then echo "FAIL $file: DS_Entry is not exported by name"; fail=1
elif (( ds_index + base != 1 )); then echo "FAIL $file: DS_Entry has ordinal $((ds_index + base)), not 1"; fail=1
else echo "ok   $file: DS_Entry exported by name as ordinal 1"; fi

if grep -qE "\+base\[ *999\]" <<<"$dump"; then echo "ok   $file: ordinal 999 present"
else echo "FAIL $file: ordinal 999 missing"; fail=1; fi

bad=$(grep -oiE 'DLL Name: .*(libstdc\+\+|libgcc|libwinpthread|mingw)[^ ]*' <<<"$dump" || true)
if [[ -n "$bad" ]]; then echo "FAIL $file: imports mingw runtime: $bad"; fail=1
else echo "ok   $file: no mingw runtime imports ($(grep -oP 'DLL Name: \K.*' <<<"$dump" | tr '\n' ' '))"; fi

exit $fail
