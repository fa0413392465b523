#!/bin/bash
# Builds the native, win64 and win32 builds, then runs every benchmark of the project and prints one
# table of figures, references, ratios and goals (tools/perf_report.py). Run it on a quiet machine:
# about ten minutes. Usage: tools/perf-report.sh [--only soap|ftp|scan|scan32|image|transfer ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup-deps.sh"
"$root/tools/build.sh" native win64 win32
exec /usr/bin/python3 "$root/tools/perf_report.py" --root "$root" "$@"
