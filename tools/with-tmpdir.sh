#!/bin/sh
# with-tmpdir.sh COMMAND...: runs COMMAND with TMPDIR set to a fresh directory that is removed
# when it ends, so the temporary boards, drives and flash files of a test never pile up.
dir=$(mktemp -d "${TMPDIR:-/tmp}/kt-XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
TMPDIR=$dir "$@"
