#!/usr/bin/env bash
# Start-up time as a musician meets it: from starting the program with a score to its main window shown
# with that score, on a virtual display, with settings of its own in a fresh home each run. Prints each
# run's wall and processor time and their medians. The goal is under 1 s. The environment is passed on:
# `SANE_CONFIG_DIR=DIR unshare -rn bench/startup.sh` times it with other scanner back-ends and no network.
# With BV_STARTUP_WM=openbox (or another window manager) the display has that window manager, which
# frames, places and maps the window as on a desktop; without it the program maps its window itself.
# Usage: bench/startup.sh [PROGRAM] [SCORE] [RUNS]   (needs Xvfb and xdotool)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
program="${1:-$here/build-release/brevisto}"
score="${2:-$here/tests/fixtures/scores/piano.zaz}"
runs="${3:-5}"
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "startup.sh: $tool is not installed" >&2; exit 1; }
done
[ -x "$program" ] || { echo "startup.sh: no program at $program" >&2; exit 1; }

work="$(mktemp -d)"
# Xvfb picks a free display itself and says which: other people's servers on this machine are left alone.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
for ((i = 0; i < 100; ++i)); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "startup.sh: Xvfb did not start" >&2; exit 1; }
display=":$(head -n1 "$work/display")"
wm="${BV_STARTUP_WM:-}"
if [ -n "$wm" ]; then
    command -v "$wm" >/dev/null || { echo "startup.sh: $wm is not installed" >&2; exit 1; }
    HOME="$work" DISPLAY="$display" "$wm" >/dev/null 2>&1 &
    wmpid=$!
    trap 'kill $wmpid 2>/dev/null || true; kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
    # The window manager has taken the display once it owns the screen's manager selection.
    for ((i = 0; i < 100; ++i)); do
        DISPLAY="$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
fi

title="$(basename "$score")"
title="${title%.*}"
times=()
cpus=()
for ((i = 1; i <= runs; i++)); do
    home="$work/home$i"
    mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
    start=$(date +%s.%N)
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" \
        DISPLAY="$display" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 "$program" "$score" >/dev/null 2>&1 &
    pid=$!
    # Asked every 5 ms: `xdotool search --sync` waits half a second between its looks, which made every
    # start last a whole number of half seconds after the first look.
    deadline=$(($(date +%s) + 30))
    until DISPLAY="$display" xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do
        if [ "$(date +%s)" -ge "$deadline" ] || ! kill -0 "$pid" 2>/dev/null; then
            echo "startup.sh: run $i: no window named $title within 30 s" >&2
            kill "$pid" 2>/dev/null || true
            exit 1
        fi
        sleep 0.005
    done
    end=$(date +%s.%N)
    # Processor time of the program and its threads so far (user + system, in clock ticks).
    ticks=$(awk '{sub(/^.*\) /, ""); print $12 + $13}' "/proc/$pid/stat" 2>/dev/null || echo 0)
    cpu=$(awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.3f", t / hz }')
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    times+=("$t")
    cpus+=("$cpu")
    printf 'run %d: %.3f s (%.3f s of CPU)\n' "$i" "$t" "$cpu"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
printf 'median: %.3f s, %.3f s of CPU (goal under 1 s; load average %s%s)\n' "$(median "${times[@]}")" \
    "$(median "${cpus[@]}")" "$(cut -d' ' -f1 /proc/loadavg)" "${wm:+; window manager $wm}"
