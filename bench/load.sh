#!/usr/bin/env bash
# Opening a large score as a whole process: the generated piano score of 10, 100 and 1000 pages, saved once,
# then loaded by `zazdump --load-only` (which opens it as the program does and ends the process at the loaded
# line, so the time is from the process's start to the score loaded) a few times each. Prints, per size, the
# file's size, the median wall time, the speed in MB/s, the time per page, the median processor time (user
# and system, less swayed by a busy machine) and its speed, and the peak resident memory the load added
# (over the same process ending without a file) per byte of file. The start alone is printed first: on a
# small score it is most of the time. The goals: at least 100 MB/s on 100 pages, the time per page flat from
# 10 to 1000 pages, at most 4 bytes of memory per byte of file. The last columns time the same load with the
# records read on the progress dialog's worker, as the program's own open reads them (`--load-worker`).
# Usage: bench/load.sh [BUILD] [RUNS] [PAGES...]   (BUILD defaults to build-release; needs /usr/bin/time)
# With LOAD_SCORES=DIR the scores are kept in DIR and taken from there when present (1000 pages take minutes
# to make), so that two builds can be timed on the same files.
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

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Runs zazdump RUNS times on $1 (status $2 expected, $3 the load option, --load-only by default); sets
# times, cpus (seconds) and peak (kB).
time_runs() {
    times=()
    cpus=()
    peak=0
    for ((i = 1; i <= runs; i++)); do
        start=$(date +%s.%N)
        status=0
        /usr/bin/time -f '%M %U %S' -o "$work/time" "$zazdump" "${3:---load-only}" "$1" >"$work/out" 2>&1 ||
            status=$?
        end=$(date +%s.%N)
        [ "$status" -eq "$2" ] || {
            echo "load.sh: zazdump --load-only $1 ended with $status:" >&2
            head -5 "$work/out" >&2
            exit 1
        }
        read -r kilobytes user system < <(tail -1 "$work/time")
        cpus+=("$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.3f", u + s }')")
        times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')")
        if ((kilobytes > peak)); then peak=$kilobytes; fi
    done
}

# The start alone: the same process on a file that is not there (it ends at once, unloaded).
time_runs "$work/none.zaz" 1
base_time=$(printf '%s\n' "${times[@]}" | median)
base_cpu=$(printf '%s\n' "${cpus[@]}" | median)
base_kb=$peak
printf 'start alone: %.3f s wall, %.3f s of CPU, %d kB\n' "$base_time" "$base_cpu" "$base_kb"

printf '%6s %8s %9s %8s %9s %8s %9s %9s %12s %12s\n' pages "file MB" "median s" "MB/s" "ms/page" "cpu s" \
    "cpu MB/s" "RSS/byte" "worker cpu s" "worker RSS/B"
for n in "${pages[@]}"; do
    score="${LOAD_SCORES:-$work}/piano$n.zaz"
    [ -n "${LOAD_SCORES:-}" ] && [ -s "$score" ] || QT_QPA_PLATFORM=offscreen "$writer" --write "$n" "$score"
    bytes=$(stat -c %s "$score")
    time_runs "$score" 0
    t=$(printf '%s\n' "${times[@]}" | median)
    c=$(printf '%s\n' "${cpus[@]}" | median)
    k=$peak
    time_runs "$score" 0 --load-worker
    wc=$(printf '%s\n' "${cpus[@]}" | median)
    awk -v n="$n" -v b="$bytes" -v t="$t" -v c="$c" -v k="$k" -v k0="$base_kb" -v wc="$wc" -v wk="$peak" 'BEGIN {
        printf "%6d %8.2f %9.3f %8.1f %9.2f %8.3f %9.1f %9.2f %12.3f %12.2f\n", n, b / 1e6, t, b / 1e6 / t,
            t * 1000 / n, c, b / 1e6 / c, (k - k0) * 1024 / b, wc, (wk - k0) * 1024 / b }'
done
printf 'load average %s; goals: >= 100 MB/s on 100 pages, ms/page flat, RSS/byte <= 4\n' \
    "$(cut -d' ' -f1 /proc/loadavg)"
