# compare-args.sh: the arguments and the verdict of the compare scripts (recogcompare.sh, midicompare.sh,
# zazcompare.sh), which source it.
# compare_args NAME ARG... reads MODE BUILD-DIR OUT-DIR into mode, build and out; a missing argument prints
# NAME's usage and an unknown mode says so, each with exit status 2.
compare_args() {
    compare_name=$1
    shift
    mode=${1:-}
    build=${2:-}
    out=${3:-}
    if [ -z "$mode" ] || [ -z "$build" ] || [ -z "$out" ]; then
        echo "usage: $compare_name.sh reference|compare BUILD-DIR OUT-DIR" >&2
        exit 2
    fi
    case "$mode" in
    reference | compare) ;;
    *)
        echo "$compare_name: unknown mode $mode" >&2
        exit 2
        ;;
    esac
}

# compare_finish NAME ends the script: in reference mode with status 0; in compare mode it lists the outputs
# of dest that differ from the reference in out, or are missing from either, and ends with 1, or says that
# every output matches and ends with 0.
compare_finish() {
    [ "$mode" = reference ] && exit 0
    if ! diff -r -q "$out" "$dest" >/dev/null; then
        diff -r -q "$out" "$dest" | sed "s|$dest|NEW|; s|$out|REFERENCE|" >&2
        exit 1
    fi
    echo "$1: every output matches the reference"
    exit 0
}
