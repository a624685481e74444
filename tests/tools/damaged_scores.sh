#!/usr/bin/env bash
# Every damaged score of the fixture folder goes through each output of zazexport and through
# `zazdump --load` within a time limit, and ends with a result or the reader's message: no crash, no
# sanitizer report, no hang. The limit is far above the real time (well under a second), so that a slow
# machine never trips it.
# Usage: damaged_scores.sh ZAZEXPORT ZAZDUMP FOLDER
set -u
zazexport="$1" zazdump="$2" folder="$3"
limit=10
for tool in "$zazexport" "$zazdump"; do
    [ -x "$tool" ] || { echo "missing tool: $tool"; exit 1; }
done
shopt -s nullglob
inputs=("$folder"/*.zaz)
[ ${#inputs[@]} -gt 0 ] || { echo "no damaged scores in $folder"; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
# run WHAT COMMAND...: exit 0 (done), 1 (output failed) and 2 (not readable) are answers; a time-out, a
# signal or a sanitizer report is a fault.
run() {
    local what="$1"
    shift
    timeout -k 5 "$limit" "$@" >"$work/out" 2>"$work/err" </dev/null
    local status=$?
    if [ $status -gt 2 ] || grep -qE 'runtime error:|Sanitizer' "$work/err"; then
        echo "FAIL ($status): $what"
        head -20 "$work/err"
        failed=1
    fi
}
for input in "${inputs[@]}"; do
    name="$(basename "$input" .zaz)"
    run "zazexport --layout $name" "$zazexport" "$input" "$work/$name.txt" --layout
    for ext in png xml mid nif fin; do
        run "zazexport $name.$ext" "$zazexport" "$input" "$work/$name.$ext"
    done
    run "zazdump --load $name" "$zazdump" --load "$input"
done
exit $failed
