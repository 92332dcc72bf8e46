#!/bin/sh
# npm_ci.sh <npm> <folder holding package.json>: installs the interface fonts; on failure, ends
# the build with npm's own reason.
npm=$1
prefix=$2
output=$("$npm" ci --prefix "$prefix" --prefer-offline --no-audit --no-fund --ignore-scripts \
    --loglevel=error --fetch-retries=1 --fetch-timeout=15000 2>&1)
status=$?
[ "$status" -eq 0 ] && exit 0
# npm's first line that says what went wrong: not its error code, stack or log lines.
reason=$(printf '%s\n' "$output" | sed -n -E \
    -e '/^npm (error|ERR!) (code|errno|syscall) /d' \
    -e '/^npm (error|ERR!) +at /d' \
    -e '/A complete log of this run/d' \
    -e 's/^npm (error|ERR!) *//' \
    -e '/[^ ]/{p;q;}')
log=$(printf '%s\n' "$output" | sed -n -E 's/.*A complete log of this run can be found in:? *//p')
{
    echo "Les polices de l’interface n’ont pas pu être installées par npm (depuis le registre npm," \
        "ou hors ligne depuis le cache npm) : ${reason:-npm s’est arrêté avec le statut $status}"
    [ -z "$log" ] || echo "Journal de npm : $log"
} >&2
exit 1
