#!/bin/bash
# Renders every screenshot with the given Windows build (render.sh) and compares each, pixel by
# pixel, with the one in docs/screenshots: the documentation shows what this build draws.
# Usage: check.sh <Windows build folder>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
out=$build/screenshots-check
rm -rf "$out"
"$root/tools/screenshots/render.sh" "$build" "$out"
status=0
count=0
for doc in "$root"/docs/screenshots/*.png; do
  name=$(basename "$doc")
  count=$((count + 1))
  if [[ ! -f $out/$name ]]; then
    echo "missing: $name was not rendered"
    status=1
    continue
  fi
  # ImageMagick prints the number of differing pixels on stderr (exit 1 when they differ).
  differing=$(compare -metric AE "$out/$name" "$doc" null: 2>&1 || true)
  if [[ $differing != 0 ]]; then
    echo "differs: $name ($differing pixels)"
    status=1
  fi
done
echo "$count screenshots compared, $([[ $status == 0 ]] && echo 'all identical' || echo 'some differ')"
exit $status
