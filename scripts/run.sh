#!/usr/bin/env bash
# Installs what is missing, builds the program only, and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The program opens windows: without a display, say so before a long first build.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    {
        echo "Aucun écran : lancez le programme dans une session graphique, ou sur une machine sans écran avec :"
        echo "    xvfb-run -a bash $0"
        command -v xvfb-run >/dev/null 2>&1 ||
            echo "(xvfb-run vient du paquet xvfb, que « bash scripts/install.sh » installe.)"
    } >&2
    exit 1
fi
"$root/scripts/install.sh"
program="$root/build/desktop/brivol"
built=true
"$root/scripts/build.sh" --target brivol || built=false
if [ ! -x "$program" ]; then
    echo "Le programme n'a pas été construit ($program manque) : voir les messages ci-dessus." >&2
    exit 1
fi
if ! $built; then
    echo "Le programme n'a pas pu être reconstruit : voir les messages ci-dessus." >&2
    exit 1
fi
exec "$program" "$@"
