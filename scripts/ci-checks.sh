#!/usr/bin/env bash
# The checks CI runs beside the tests:
#  - formatting: every C++ source and header as .clang-format wants it;
#  - fuzzing: every libFuzzer target in fuzz/ (built with clang) runs for
#    FUZZ_SECONDS seconds (120 by default) on its seeds. New inputs it finds go
#    to build-fuzz/corpus/<target>, a crash or hang to build-fuzz/artifacts/
#    and fails the run.
# `scripts/ci-checks.sh format` or `scripts/ci-checks.sh fuzz` runs one of them.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
scripts/install-deps.sh

if [ "$what" = all ] || [ "$what" = format ]; then
  find . \( -path './build*' -o -path ./.git \) -prune -o \( -name '*.cpp' -o -name '*.h' \) \
    -print0 | xargs -0 clang-format --dry-run -Werror
  echo "Formatting: all sources as .clang-format wants them."
fi

if [ "$what" = all ] || [ "$what" = fuzz ]; then
  seconds=${FUZZ_SECONDS:-120}
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DZA_BUILD_FUZZ=ON -DZA_BUILD_TESTS=OFF \
    -DZA_BUILD_APP=OFF -DZA_WERROR=ON
  cmake --build build-fuzz -j"$(nproc)"
  mkdir -p build-fuzz/artifacts
  for dir in fuzz/*/; do
    dir=${dir%/}
    target=$(sed -n 's/^add_executable(\([A-Za-z0-9_]*\).*/\1/p' "$dir/CMakeLists.txt")
    if [ -z "$target" ] || [ ! -d "$dir/seeds" ]; then
      continue
    fi
    mkdir -p "build-fuzz/corpus/$target"
    echo "Fuzzing $target for $seconds s on $dir/seeds"
    "build-fuzz/bin/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$target-" \
      "build-fuzz/corpus/$target" "$dir/seeds"
  done
fi
