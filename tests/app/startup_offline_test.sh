#!/usr/bin/env bash
# Start-up with the scanner library's network back-end set up, on a machine without a network: the program
# opens its score and keeps running, and opens no network socket on the way, so it sends no packet and
# waits on no network time-out. The device search belongs to Select Scanner and Acquire.
# Usage: startup_offline_test.sh PROGRAM SCORE
set -euo pipefail
program="$1"
score="$2"
for tool in unshare strace timeout; do
    command -v "$tool" >/dev/null || { echo "startup_offline_test: $tool is not installed" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# SANE's network back-end alone, asking a host of the documentation range that nothing answers.
mkdir -p "$work/sane" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
printf 'net\n' >"$work/sane/dll.conf"
printf '192.0.2.1\n' >"$work/sane/net.conf"

rc=0
unshare --map-root-user --net env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
    SANE_CONFIG_DIR="$work/sane" ASAN_OPTIONS=detect_leaks=0 \
    strace -f -qq -e trace=openat,socket,connect,sendto,sendmsg,sendmmsg -o "$work/calls.txt" \
    timeout --signal=TERM 8 "$program" "$score" >"$work/out.txt" 2>&1 || rc=$?
# 124: still running when the time was up, which is what a started program does.
if [ "$rc" -ne 124 ]; then
    echo "startup_offline_test: the program ended with status $rc" >&2
    cat "$work/out.txt" >&2
    exit 1
fi
if ! grep -q "openat(.*\"$(realpath "$score")\"\|openat(.*\"$score\"" "$work/calls.txt"; then
    echo "startup_offline_test: the program never opened $score" >&2
    exit 1
fi
if grep -E 'socket\(AF_INET6?,|sa_family=AF_INET6?,' "$work/calls.txt" >&2; then
    echo "startup_offline_test: start-up used the network (above)" >&2
    exit 1
fi
echo "startup_offline_test: started and opened the score without a network socket"
