#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed program offscreen: the installed
# tree must hold everything the program needs, and the program must come up and keep running.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/brevisto lib/brevisto/libbvtimer.so share/brevisto/fonts/Tavrin11.ttf share/brevisto/fonts/OFL.txt share/brevisto/instemp.dat \
         share/brevisto/Brevisto.tsl share/applications/brevisto.desktop \
         share/mime/packages/brevisto-zazfile.xml share/icons/hicolor/scalable/apps/brevisto.svg; do
    if [ ! -e "$prefix/$f" ]; then
        echo "install_test: $f is missing from the installed tree" >&2
        exit 1
    fi
done

# A private home, so that the program's settings and its single-instance socket stay in the test's folder.
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
rc=0
env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
    timeout --signal=TERM 5 "$prefix/bin/brevisto" >"$work/out.txt" 2>&1 || rc=$?
# 124: still running when the time was up, which is what a started program does.
if [ "$rc" -ne 124 ] && [ "$rc" -ne 0 ]; then
    echo "install_test: the installed program ended with status $rc" >&2
    cat "$work/out.txt" >&2
    exit 1
fi
echo "install_test: installed and started"
