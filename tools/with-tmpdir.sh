#!/bin/sh
# with-tmpdir.sh [--cd] COMMAND...: runs COMMAND with TMPDIR set to a fresh directory that is
# removed when it ends, so the temporary boards, drives and flash files of a test never pile up.
# With --cd, COMMAND also runs inside it: what it writes to its working directory goes too.
dir=$(mktemp -d "${TMPDIR:-/tmp}/kt-XXXXXX") || exit 1
if [ "$1" = --cd ]; then
    shift
    cd "$dir" || exit 1
fi
trap 'rm -rf "$dir"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
TMPDIR=$dir "$@"
