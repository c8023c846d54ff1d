#!/bin/sh
# Builds everything (the host board, the tools, the Cortex-M0+ cross build, the fuzzing build,
# the sanitizer build of the simulator) and runs every test. The last lines are CTest's summary.
set -e
cd "$(dirname "$0")/.."
sh tools/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -G Ninja -DKELPIE_WERROR=ON >/dev/null
cmake --build build -j "$jobs"

cmake -S . -B build-m0plus -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/m0plus.cmake \
    -DKELPIE_WERROR=ON >/dev/null
cmake --build build-m0plus -j "$jobs"
python3 tools/size-report.py build-m0plus

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKELPIE_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs" --target kelpie_fuzz_all

# The simulator once more with AddressSanitizer and UndefinedBehaviorSanitizer: the Python and
# system tests also run over it (asan.*).
cmake -S . -B build-sanitize -G Ninja -DKELPIE_SANITIZE=ON -DKELPIE_WERROR=ON >/dev/null
cmake --build build-sanitize -j "$jobs" --target kelpie

ctest --test-dir build --output-on-failure -j "$jobs"
