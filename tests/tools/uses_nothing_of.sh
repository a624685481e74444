#!/usr/bin/env bash
# uses_nothing_of.sh PROGRAM LIBRARY: fails when PROGRAM refers to any symbol LIBRARY defines (whether or not
# the linker still names the library), printing them; exit 2 when either cannot be read.
set -uo pipefail
used=$(nm -D --undefined-only "$1" | awk '{print $2}' | sed 's/@.*//' | sort -u) || exit 2
defined=$(nm -D --defined-only "$2" | awk '{print $3}' | sed 's/@.*//' | sort -u) || exit 2
if [ -z "$used" ] || [ -z "$defined" ]; then
    echo "uses_nothing_of: no dynamic symbols read from $1 or $2" >&2
    exit 2
fi
both=$(comm -12 <(printf '%s\n' "$defined") <(printf '%s\n' "$used"))
if [ -n "$both" ]; then
    echo "$1 refers to symbols of $2:" >&2
    printf '%s\n' "$both" | c++filt >&2
    exit 1
fi
