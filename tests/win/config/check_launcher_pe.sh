#!/bin/bash
# Static checks of TalvoTwainConfig.exe (win32 or win64): a GUI program that imports the configuration
# entry of pelvor.ds by ordinal 999 (and nothing else from it), and no mingw runtime DLL.
# Usage: check_launcher_pe.sh <TalvoTwainConfig.exe>
set -euo pipefail
file=$1
objdump=x86_64-w64-mingw32-objdump
if file "$file" | grep -q 'Intel 80386'; then objdump=i686-w64-mingw32-objdump; fi
dump=$($objdump -p "$file")
fail=0

if grep -qE '^Subsystem[[:space:]]+0*2[[:space:]]' <<<"$dump"; then echo "ok   $file: GUI subsystem"
else echo "FAIL $file: not a GUI program ($(grep -E '^Subsystem' <<<"$dump"))"; fail=1; fi

# The import entries of pelvor.ds: after its "DLL Name" and "vma:" lines, up to the blank line. An
# import by ordinal has the top bit of its thunk set; ordinal 999 is 0x3e7 (objdump shows the ordinal
# in hexadecimal for PE32+ and in decimal for PE32).
entries=$(awk '/DLL Name: pelvor\.ds/{t=1;next} t&&/vma:/{next} t&&/^[[:space:]]*$/{exit} t' <<<"$dump")
if [[ -z "$entries" ]]; then echo "FAIL $file: pelvor.ds is not imported"; fail=1
elif [[ $(wc -l <<<"$entries") -eq 1 ]] && grep -qiE '^[[:space:]]*80*3e7[[:space:]]+(0*3e7|999)([[:space:]]|$)' <<<"$entries"; then
  echo "ok   $file: imports pelvor.ds by ordinal 999, nothing else from it"
else
  echo "FAIL $file: pelvor.ds imports are not ordinal 999 alone: $entries"; fail=1
fi

bad=$(grep -oiE 'DLL Name: .*(libstdc\+\+|libgcc|libwinpthread|mingw)[^ ]*' <<<"$dump" || true)
if [[ -n "$bad" ]]; then echo "FAIL $file: imports mingw runtime: $bad"; fail=1
else echo "ok   $file: no mingw runtime imports ($(grep -oP 'DLL Name: \K.*' <<<"$dump" | tr '\n' ' '))"; fi
exit $fail
