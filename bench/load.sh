#!/usr/bin/env bash
# Opening a large score as a whole process: the generated piano score of 10, 100 and 1000 pages, saved once,
# then loaded by `zazdump --load` (which opens it as the program does) a few times each. Prints, per size, the
# file's size, the median wall time, the speed in MB/s, the time per page, the median processor time (user and
# system, less swayed by a busy machine) and the peak resident memory per byte of file. The goals: at least 100 MB/s on 100 pages, the time per page flat from 10 to 1000 pages,
# at most 4 bytes of memory per byte of file.
# Usage: bench/load.sh [BUILD] [RUNS] [PAGES...]   (BUILD defaults to build-release; needs /usr/bin/time)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-release}"
runs="${2:-5}"
shift $(($# < 2 ? $# : 2))
pages=("$@")
[ ${#pages[@]} -gt 0 ] || pages=(10 100 1000)
zazdump="$build/tools/zazdump"
writer="$build/bench/bench_load_bench"
for program in "$zazdump" "$writer"; do
    [ -x "$program" ] || { echo "load.sh: no program at $program" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "load.sh: /usr/bin/time is not installed" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

printf '%6s %10s %10s %9s %11s %10s %12s\n' pages "file MB" "median s" "MB/s" "ms/page" "cpu s" "RSS/byte"
for n in "${pages[@]}"; do
    score="$work/piano$n.zaz"
    QT_QPA_PLATFORM=offscreen "$writer" --write "$n" "$score"
    bytes=$(stat -c %s "$score")
    times=()
    cpus=()
    peak=0
    for ((i = 1; i <= runs; i++)); do
        start=$(date +%s.%N)
        # What it prints (the loaded score saved again, record by record) goes nowhere: its status tells.
        /usr/bin/time -f '%M %U %S' -o "$work/time" "$zazdump" --load "$score" >/dev/null 2>"$work/err" || {
            echo "load.sh: zazdump --load failed on $n pages:" >&2
            head -5 "$work/err" >&2
            exit 1
        }
        end=$(date +%s.%N)
        read -r kilobytes user system <"$work/time"
        cpus+=("$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')")
        times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')")
        ((kilobytes > peak)) && peak=$kilobytes
    done
    median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    cpu=$(printf '%s\n' "${cpus[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    awk -v n="$n" -v b="$bytes" -v t="$median" -v c="$cpu" -v k="$peak" 'BEGIN {
        printf "%6d %10.2f %10.3f %9.1f %11.3f %10.2f %12.2f\n", n, b / 1e6, t, (t > 0 ? b / 1e6 / t : 0),
            t * 1000 / n, c, k * 1024 / b }'
done
printf 'load average %s; goals: >= 100 MB/s on 100 pages, ms/page flat, RSS/byte <= 4\n' \
    "$(cut -d' ' -f1 /proc/loadavg)"
