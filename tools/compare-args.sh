# compare-args.sh: the arguments of the compare scripts (recogcompare.sh, midicompare.sh), which source it.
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
