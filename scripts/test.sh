#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. CMAKE_BUILD_PARALLEL_LEVEL (default:
# every core) caps both the build's jobs and the tests run at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
"$root/scripts/install.sh"
"$root/scripts/build.sh"
cd "$root/build"
ctest --output-on-failure -j "$CMAKE_BUILD_PARALLEL_LEVEL" --timeout 300
