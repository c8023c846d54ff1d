#!/bin/sh
# Builds everything (the host board, the tools, the Cortex-M0+ cross build, the board image, the
# fuzzing build, the sanitizer build of the simulator and the unit tests) and runs every test. The
# last lines are CTest's summary.
set -e
cd "$(dirname "$0")/.."
sh tools/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
# KELPIE_CCACHE=1 compiles through ccache when it is installed (for machines that build many
# checkouts of the tree); the result is the same either way.
launch=""
if [ "${KELPIE_CCACHE:-0}" = 1 ] && command -v ccache >/dev/null; then
    launch="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi

cmake -S . -B build -G Ninja -DKELPIE_WERROR=ON $launch >/dev/null
cmake --build build -j "$jobs"

cmake -S . -B build-m0plus -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/m0plus.cmake \
    -DKELPIE_WERROR=ON $launch >/dev/null
cmake --build build-m0plus -j "$jobs"
python3 tools/size-report.py build-m0plus

# The board image (kelpie.elf, .bin, .uf2) and the RP2040 emulator its tests run in.
cmake -S . -B build-rp2040 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/rp2040.cmake \
    -DKELPIE_WERROR=ON $launch >/dev/null
cmake --build build-rp2040 -j "$jobs"
python3 tools/image-size-report.py build-rp2040/kelpie.map

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKELPIE_FUZZ=ON $launch >/dev/null
cmake --build build-fuzz -j "$jobs" --target kelpie_fuzz_all

# The simulator and the unit tests once more with AddressSanitizer and UndefinedBehaviorSanitizer:
# the unit, Python and system tests also run over them (asan.*).
cmake -S . -B build-sanitize -G Ninja -DKELPIE_SANITIZE=ON -DKELPIE_WERROR=ON $launch >/dev/null
cmake --build build-sanitize -j "$jobs" --target kelpie kelpie_unit_all

ctest --test-dir build --output-on-failure -j "$jobs"
