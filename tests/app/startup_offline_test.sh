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

# Without a network where the machine lets a test make a namespace of its own; elsewhere the same check
# runs on the machine's network: any network socket fails it either way.
isolate=(unshare --map-root-user --net)
if ! "${isolate[@]}" true 2>/dev/null; then
    echo "startup_offline_test: no network namespace here; checking the sockets on the machine's network"
    isolate=()
fi

# The program runs until it has opened its score and gone on for a moment, however slow the machine.
"${isolate[@]}" env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
    SANE_CONFIG_DIR="$work/sane" ASAN_OPTIONS=detect_leaks=0 \
    strace -f -qq -e trace=openat,socket,connect,sendto,sendmsg,sendmmsg -o "$work/calls.txt" \
    timeout --signal=TERM 50 "$program" "$score" >"$work/out.txt" 2>&1 &
runner=$!
opened=no
for _ in $(seq 1 450); do
    if grep -q "openat(.*\"$(realpath "$score")\"\|openat(.*\"$score\"" "$work/calls.txt" 2>/dev/null; then
        opened=yes
        break
    fi
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
done
[ "$opened" = yes ] && sleep 2
if ! kill -0 "$runner" 2>/dev/null; then
    rc=0
    wait "$runner" || rc=$?
    echo "startup_offline_test: the program ended with status $rc" >&2
    cat "$work/out.txt" >&2
    exit 1
fi
pkill -TERM -P "$runner" 2>/dev/null || true
kill -TERM "$runner" 2>/dev/null || true
wait "$runner" 2>/dev/null || true
if [ "$opened" != yes ]; then
    echo "startup_offline_test: the program never opened $score" >&2
    exit 1
fi
if grep -E 'socket\(AF_INET6?,|sa_family=AF_INET6?,' "$work/calls.txt" >&2; then
    echo "startup_offline_test: start-up used the network (above)" >&2
    exit 1
fi
echo "startup_offline_test: started and opened the score without a network socket"
