#!/bin/sh
# midicompare.sh reference|compare BUILD-DIR OUT-DIR
# Converts MIDI files into scores with zazexport (one and four voices a staff) and keeps the saved score,
# its MusicXML and its layout, or checks that they come out byte for byte as in the reference kept there.
# The files: every MIDI fixture, the fixture scores' own MIDI exports, and the generated files of
# make_inputs.py (the benchmark's 1 MB file among them). The reference keeps the inputs it converted, so that
# a change to the MIDI export or to the generator cannot hide a change to the conversion. Made for rewrites
# that must not change what the conversion produces: take the reference with the code before the change,
# compare after it. Exit status 0 when every output matches, 1 when one differs or is missing, 2 on bad
# arguments or a missing tool.
set -u

. "$(dirname "$0")/../compare-args.sh"
compare_args midicompare "$@"
here=$(cd "$(dirname "$0")/../.." && pwd)
zazexport="$(cd "$build" 2>/dev/null && pwd)/tools/zazexport"
if [ ! -x "$zazexport" ]; then
    echo "midicompare: no tool $zazexport (build the zazexport target)" >&2
    exit 2
fi

if [ "$mode" = reference ]; then
    rm -rf "$out"
    mkdir -p "$out/inputs" || exit 2
    dest="$out"
    cp "$here"/tests/fixtures/midi/*.mid "$here"/tests/fixtures/midi/lilypond/*.mid "$out/inputs/" || exit 2
    for score in "$here"/tests/fixtures/scores/*.zaz; do
        QT_QPA_PLATFORM=offscreen "$zazexport" "$score" "$out/inputs/score-$(basename "$score" .zaz).mid" ||
            exit 2
    done
    /usr/bin/python3 "$here/tools/midicompare/make_inputs.py" "$out/inputs" || exit 2
else
    if [ ! -d "$out/inputs" ]; then
        echo "midicompare: no reference in $out" >&2
        exit 2
    fi
    dest=$(mktemp -d) || exit 2
    trap 'rm -rf "$dest"' EXIT
    mkdir -p "$dest/inputs" && cp "$out"/inputs/* "$dest/inputs/" || exit 2
fi

# From inside the output folder, so that the messages name the same paths in both runs.
cd "$dest" || exit 2
for file in inputs/*.mid; do
    for voices in 1 4; do
        name="$(basename "$file" .mid)-v$voices"
        for form in zaz xml; do
            QT_QPA_PLATFORM=offscreen "$zazexport" "$file" "$name.$form" --voices $voices >"$name.$form-log" 2>&1
            echo "exit $?" >>"$name.$form-log"
        done
        QT_QPA_PLATFORM=offscreen "$zazexport" "$file" "$name.layout" --layout --voices $voices \
            >"$name.layout-log" 2>&1
        echo "exit $?" >>"$name.layout-log"
    done
done
cd - >/dev/null || exit 2

compare_finish midicompare
