#!/usr/bin/env bash
# Installs every package the build, the program and the tests need. Idempotent: quick when all is present.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang-format clang libclang-rt-14-dev
    libboost1.81-dev libssl-dev libbrotli-dev brotli
    libgtest-dev libgmock-dev googletest libbenchmark-dev nlohmann-json3-dev
    libgtk-3-dev libwebkit2gtk-4.1-dev librsvg2-common
    xvfb xauth dbus-x11
    libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libsdl2-dev ffmpeg
    libcurl4-openssl-dev libgumbo-dev libarchive-dev libjemalloc-dev espeak-ng
    pulseaudio pulseaudio-utils
    libicu-dev libx11-dev libxtst-dev
    libsecret-1-dev ca-certificates python3
    time
)

# npm fetches the interface fonts at build time; an installed Node.js with npm will do.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -q
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
