#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install.sh"
"$root/scripts/build.sh"
if [ -x "$root/build/desktop/brivol" ]; then
    exec "$root/build/desktop/brivol" "$@"
fi
