#!/bin/sh
# Builds the simulated board and boots it in this terminal: tools/boot.sh [kelpie options]
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
sh "$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" --target kelpie -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
exec "$root/build/kelpie" "$@"
