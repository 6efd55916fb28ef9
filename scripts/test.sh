#!/usr/bin/env bash
# Builds and runs every test: a normal build, a Release build on the zlib
# inflate engine (the others use ISA-L where it is installed, so the tests run
# on both engines), a Debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the Windows
# programs (engine tests, zaunzip.exe and dvk-updater.exe with its real-window
# test, cross-built with MinGW-w64) under Wine. Warnings are errors in every
# build. Any failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
# Rebuilds are quicker through ccache where it is installed.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZA_WERROR=ON "${launcher[@]}"
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZA_INFLATE_ENGINE=zlib -DZA_WERROR=ON \
  "${launcher[@]}"
cmake --build build-release -j"$jobs"
ctest --test-dir build-release --output-on-failure -j"$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZA_SANITIZE=ON -DZA_WERROR=ON "${launcher[@]}"
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

# The Windows build; its corpus comparison runs the Linux zaunzip beside zaunzip.exe.
# dvk-updater.exe's windows are compared with the layout of the Qt windows the
# first build's tests wrote.
BUILD_DIR=build-win JOBS="$jobs" scripts/build-windows.sh -DZA_WERROR=ON -DZA_HOST_ZAUNZIP="$PWD/build/bin/zaunzip" \
  -DZA_QT_LAYOUT_DIR="$PWD/build/test-shots/qt-layout"
ctest --test-dir build-win --output-on-failure -j"$jobs"
