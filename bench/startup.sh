#!/usr/bin/env bash
# Start-up time as a musician meets it: from starting the program with a score to its main window shown
# with that score, on a virtual display, with settings of its own in a fresh home each run. Prints each
# run and the median. The goal is under 1 s.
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

display=":$((90 + RANDOM % 9))"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
work="$(mktemp -d)"
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1

title="$(basename "$score")"
title="${title%.*}"
times=()
for ((i = 1; i <= runs; i++)); do
    home="$work/home$i"
    mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
    start=$(date +%s.%N)
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" \
        DISPLAY="$display" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 "$program" "$score" >/dev/null 2>&1 &
    pid=$!
    if ! timeout 30 xdotool search --sync --onlyvisible --name "$title" >/dev/null 2>&1; then
        echo "startup.sh: run $i: no window named $title within 30 s" >&2
        kill "$pid" 2>/dev/null || true
        exit 1
    fi
    end=$(date +%s.%N)
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    times+=("$t")
    printf 'run %d: %.3f s\n' "$i" "$t"
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
printf 'median: %.3f s (goal under 1 s; load average %s)\n' "$median" "$(cut -d' ' -f1 /proc/loadavg)"
