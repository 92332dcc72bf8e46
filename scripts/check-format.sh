#!/usr/bin/env bash
# Fails, naming the places, when a tracked C++ file differs from what clang-format makes of it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
git ls-files -z -- '*.cpp' '*.hpp' | xargs -0 "${CLANG_FORMAT:-clang-format}" --dry-run -Werror
