#!/usr/bin/env bash
# Cross-builds the engine, zaunzip.exe, dvk-updater.exe and the test programs
# as native Windows x64 programs with MinGW-w64, into build-win/bin/ (the
# updater's artwork is drawn on the build machine with its Qt).
# Tests run under Wine: ctest --test-dir build-win (see scripts/test.sh).
# BUILD_DIR chooses another folder, BUILD_TYPE another build type (Release);
# further arguments go to the CMake configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-win}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" "${launcher[@]}" "$@"
cmake --build "$build" -j"${JOBS:-$(nproc)}"
