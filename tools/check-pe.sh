#!/bin/bash
# Static checks of a built data source library (win32 or win64):
#   DS_Entry exported by name as ordinal 1, ordinal 999 present (DoConfigurationThing),
#   nothing else exported (no symbol of the statically linked libtiff, libjpeg or zlib),
#   and no imports of mingw runtime DLLs (libstdc++, libgcc, winpthread) or codec DLLs.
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

names=$(awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^[ \t]*\[/{print $NF} t&&/^$/{exit}' <<<"$dump")
extra=$(grep -vxE 'DS_Entry|DoConfigurationThing' <<<"$names" || true)
codec=$(grep -E '^_?(TIFF|_TIFF|jpeg_|jinit_|jcopy_|jzero_|jdiv_round_up|jround_up|jsimd_|deflate|inflate|zlib|crc32|adler32|compress|uncompress|gz)' <<<"$names" || true)
if [[ -n "$codec" ]]; then echo "FAIL $file: exports codec symbols: $(head -5 <<<"$codec" | tr '\n' ' ')"; fail=1
elif [[ -n "$extra" ]]; then echo "FAIL $file: exports more than DS_Entry and DoConfigurationThing: $(head -5 <<<"$extra" | tr '\n' ' ')"; fail=1
else echo "ok   $file: exports DS_Entry and DoConfigurationThing only"; fi

imports=$(grep -oP 'DLL Name: \K.*' <<<"$dump" || true)
bad=$(grep -iE 'libstdc\+\+|libgcc|libwinpthread|mingw' <<<"$imports" || true)
if [[ -n "$bad" ]]; then echo "FAIL $file: imports mingw runtime: $(tr '\n' ' ' <<<"$bad")"; fail=1
else echo "ok   $file: no mingw runtime imports ($(tr '\n' ' ' <<<"$imports"))"; fi
bad=$(grep -iE 'tiff|jpeg|zlib|^libz' <<<"$imports" || true)
if [[ -n "$bad" ]]; then echo "FAIL $file: imports codec libraries: $(tr '\n' ' ' <<<"$bad")"; fail=1
else echo "ok   $file: no codec DLL imported"; fi

exit $fail
