#!/usr/bin/env bash
# Configures and builds into build/ (Release-like, with debug info); arguments go to the build
# step (for example --target brivol).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S "$root" -G Ninja -B "$root/build" -DBRIVOL_WERROR=$werror >/dev/null
# Targets that do not need the interface fonts still build when the npm registry is away.
cmake --build "$root/build" "$@" -- -k 0
