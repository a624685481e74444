#!/bin/sh
# zazcompare.sh reference|compare BUILD-DIR OUT-DIR
# Reads and writes scores as the program does and keeps what comes out, or checks that it comes out byte for
# byte as in the reference kept there: for every fixture score (the damaged and older ones among them) the
# record listing (`zazdump`), the load and its listing saved again (`zazdump --load`), and the score saved
# again, as MusicXML and as a PNG of page 1 (`zazexport`); and the generated piano scores of 10 and 100 pages
# of the load benchmark, written, loaded and saved again. The reference keeps the generated scores it wrote,
# so that both the writing and the reading of them are compared. Made for changes to the score's objects and
# its loader that must not change a saved byte: take the reference with the code before the change, compare
# after it. Exit status 0 when every output matches, 1 when one differs or is missing, 2 on bad arguments or
# a missing tool.
set -u

. "$(dirname "$0")/../compare-args.sh"
compare_args zazcompare "$@"
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$build" 2>/dev/null && pwd)
for tool in tools/zazdump tools/zazexport bench/bench_load_bench; do
    if [ ! -x "$build/$tool" ]; then
        echo "zazcompare: no tool $build/$tool (build the zazdump, zazexport and bench_load_bench targets)" >&2
        exit 2
    fi
done
zazdump="$build/tools/zazdump"
zazexport="$build/tools/zazexport"

if [ "$mode" = reference ]; then
    rm -rf "$out"
    mkdir -p "$out/inputs" || exit 2
    dest="$out"
else
    if [ ! -d "$out/inputs" ]; then
        echo "zazcompare: no reference in $out" >&2
        exit 2
    fi
    dest=$(mktemp -d) || exit 2
    trap 'rm -rf "$dest"' EXIT
    mkdir -p "$dest/inputs" || exit 2
fi
# Written by this build in both modes; compared with the reference's, which both builds then read.
for pages in 10 100; do
    QT_QPA_PLATFORM=offscreen "$build/bench/bench_load_bench" --write $pages "$dest/inputs/piano$pages.zaz" ||
        exit 2
done
[ "$mode" = compare ] && cp "$out"/inputs/piano*.zaz "$dest/" && for f in "$dest"/piano*.zaz; do
    mv "$f" "$dest/inputs/read-$(basename "$f")"
done
[ "$mode" = reference ] && for f in "$out"/inputs/piano*.zaz; do cp "$f" "$out/inputs/read-$(basename "$f")"; done

# From inside the output folder, so that the messages name the same paths in both runs.
cd "$dest" || exit 2
run() { # LOG COMMAND...: the output and the exit status of COMMAND in LOG
    log=$1
    shift
    QT_QPA_PLATFORM=offscreen "$@" >"$log" 2>&1
    echo "exit $?" >>"$log"
}
for score in "$here"/tests/fixtures/scores/*.zaz "$here"/tests/fixtures/scores/*/*.zaz; do
    rel=${score#"$here"/tests/fixtures/scores/}
    name=$(echo "${rel%.zaz}" | tr / -)
    run "$name.dump" "$zazdump" "$score"
    run "$name.load" "$zazdump" --load "$score"
    for form in zaz xml png; do
        run "$name.$form-log" "$zazexport" "$score" "$name.$form"
    done
done
for score in inputs/read-piano*.zaz; do
    name=$(basename "$score" .zaz)
    run "$name.load" "$zazdump" --load "$score"
    run "$name.zaz-log" "$zazexport" "$score" "$name.zaz"
done
cd - >/dev/null || exit 2

compare_finish zazcompare
