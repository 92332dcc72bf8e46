#!/usr/bin/env bash
# Configures and builds everything into build/ (Release-like, with debug info).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S "$root" -B "$root/build" -G Ninja -DBRIVOL_WERROR=$werror "$@" >/dev/null
cmake --build "$root/build"
