#!/usr/bin/env bash
# Builds the libFuzzer targets of the five readers with Clang 14 in build-fuzz (address and
# undefined-behaviour sanitizers on) and runs each for the given number of seconds (default 30),
# starting from the test fixtures. A crash, a leak or a sanitizer report fails the script; the
# input that caused it is kept in build-fuzz/artifacts/. The corpora grow in build-fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELLOQUIN_FUZZ=ON -DVELLOQUIN_TESTS=OFF -DVELLOQUIN_BENCH=OFF
cmake --build build-fuzz -j"$(nproc)" --target fuzz_targets
declare -A seeds=(
  [fuzz_unit_reader]="tests/data/units/*.xyz examples/*/*.xyz"
  [fuzz_job_reader]="tests/data/jobs/*.inp examples/*/job.inp"
  [fuzz_parameter_text]="tests/data/charmm/*.prm"
  [fuzz_psf_reader]="tests/data/charmm/*.psf"
  [fuzz_mesh_reader]="tests/data/mesh/*.obj"
)
mkdir -p build-fuzz/artifacts
for target in fuzz_unit_reader fuzz_job_reader fuzz_parameter_text fuzz_psf_reader fuzz_mesh_reader; do
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  for seed in ${seeds[$target]}; do cp "$seed" "$corpus/$(echo "$seed" | tr / _)"; done
  echo "== $target: $seconds s"
  log=build-fuzz/$target.log
  if ! "build-fuzz/fuzz/$target" -max_total_time="$seconds" -close_fd_mask=1 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/artifacts/$target-" "$corpus" > "$log" 2>&1; then
    tail -n 40 "$log"
    echo "$target failed; the input is in build-fuzz/artifacts/"
    exit 1
  fi
  grep -E "^stat::number_of_executed_units" "$log" || true
done
