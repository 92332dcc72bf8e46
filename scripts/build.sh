#!/usr/bin/env bash
# Configures and builds into build/ (Release-like, with debug info); arguments go to the build
# step (for example --target brivol).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S "$root" -G Ninja -B "$root/build" -DBRIVOL_WERROR=$werror >/dev/null
# The targets asked for; none means the default ones.
targets=()
asking=false
for argument in "$@"; do
    case $argument in
        --target=*) targets+=("${argument#--target=}") asking=false ;;
        --target | -t) asking=true ;;
        -*) asking=false ;;
        *) if $asking; then targets+=("$argument"); fi ;;
    esac
done
# When they need the interface fonts, the fonts come first, before anything compiles: offline
# with an empty npm cache, npm's reason ends the build within seconds.
inputs=$(ninja -C "$root/build" -t inputs "${targets[@]}")
if [[ $'\n'$inputs$'\n' == *$'\n'ui-npm/installed.stamp$'\n'* ]]; then
    cmake --build "$root/build" --target brivol_fonts
fi
# Targets that do not need the interface fonts still build when the npm registry is away.
cmake --build "$root/build" "$@" -- -k 0
