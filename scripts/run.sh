#!/usr/bin/env bash
# Installs what is missing, builds the program only, and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install.sh"
"$root/scripts/build.sh" --target brivol
program="$root/build/desktop/brivol"
if [ ! -x "$program" ]; then
    echo "Le programme n'a pas été construit ($program manque) : voir les messages ci-dessus." >&2
    exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Aucun écran : lancez le programme dans une session graphique, ou avec xvfb-run." >&2
    exit 1
fi
exec "$program" "$@"
