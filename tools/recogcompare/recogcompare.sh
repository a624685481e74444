#!/bin/sh
# recogcompare.sh reference|compare BUILD-DIR OUT-DIR
# Runs pagestruct (its printed records, its picture and its exit status) and recognise (its printed counts,
# the score it saves and its exit status) on every page image of the recognition fixtures, and either keeps
# what they write under OUT-DIR (reference) or checks that they write the same bytes as the reference kept
# there (compare). Made for rewrites that must keep every recognition result: take the reference with the
# code before the change, compare after it. Exit status 0 when every output matches, 1 when one differs or
# a page is missing from the reference, 2 on bad arguments or a missing tool.
set -u

. "$(dirname "$0")/../compare-args.sh"
compare_args recogcompare "$@"
here=$(cd "$(dirname "$0")/../.." && pwd)
pagestruct="$build/tools/pagestruct"
recognise="$build/tools/recognise"
for tool in "$pagestruct" "$recognise"; do
    if [ ! -x "$tool" ]; then
        echo "recogcompare: no tool $tool (build the pagestruct and recognise targets)" >&2
        exit 2
    fi
done

if [ "$mode" = reference ]; then
    rm -rf "$out"
    mkdir -p "$out" || exit 2
    dest="$out"
else
    if [ ! -d "$out" ]; then
        echo "recogcompare: no reference in $out" >&2
        exit 2
    fi
    dest=$(mktemp -d) || exit 2
    trap 'rm -rf "$dest"' EXIT
fi

# One page of a file: the tools' outputs under the page's own name.
run_page() {
    file=$1
    number=$2
    name="$(basename "$(dirname "$file")")-$(basename "$file" .tif)-p$number"
    QT_QPA_PLATFORM=offscreen "$pagestruct" "$file" --page "$number" --png "$dest/$name.png" \
        >"$dest/$name.pagestruct" 2>"$dest/$name.pagestruct-err"
    echo "exit $?" >>"$dest/$name.pagestruct"
    QT_QPA_PLATFORM=offscreen "$recognise" "$file" --page "$number" "$dest/$name.zaz" \
        >"$dest/$name.recognise" 2>"$dest/$name.recognise-err"
    echo "exit $?" >>"$dest/$name.recognise"
}

for file in "$here"/tests/fixtures/recognition/*.tif "$here"/tests/fixtures/images/damaged.tif; do
    run_page "$file" 1
done
for number in 1 2 3; do
    run_page "$here/tests/fixtures/images/three-pages.tif" "$number"
done

compare_finish recogcompare
