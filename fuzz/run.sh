#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 bbstools project
# Builds the fuzz targets with clang++ and libFuzzer under ASan + UBSan in
# their own build directory, then runs each for a bounded time. Any crash or
# failed property stops the script with a non-zero status (and CI with it);
# the input that did it is left as build-fuzz/crash-<target>-*.
#   BBS_FUZZ_SECONDS  time per target (default 20)
#   BBS_FUZZ_BUILD    build directory (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BBS_FUZZ_BUILD:-build-fuzz}
seconds=${BBS_FUZZ_SECONDS:-20}
targets=(request number records hexpair)

mkdir -p "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DBBS_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target "${targets[@]/#/fuzz_}" -j"$(nproc)"

for target in "${targets[@]}"; do
  # New inputs go to a working corpus; the seeds in the repository stay as they are.
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "== fuzz_$target for ${seconds}s"
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/crash-$target-" "$corpus" "fuzz/corpus/$target" 2>"$build/fuzz-$target.log" ||
    { tail -n 60 "$build/fuzz-$target.log"; echo "fuzz_$target failed"; exit 1; }
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$build/fuzz-$target.log" | tr '\n' ' '
  echo
done
