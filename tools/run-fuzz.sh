#!/bin/sh
# Short fuzzing run for CI: run-fuzz.sh BINARY WORKDIR [SEED_CORPUS_DIR]
set -e
bin=$1; work=$2; seeds=$3
if [ ! -x "$bin" ]; then
    echo "fuzz binary $bin not built (run tools/check.sh, which builds build-fuzz/)" >&2
    exit 1
fi
mkdir -p "$work"
exec "$bin" -max_total_time="${KELPIE_FUZZ_SECONDS:-20}" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$work" ${seeds:+"$seeds"}
