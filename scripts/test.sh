#!/usr/bin/env bash
# Installs the dependencies, then builds and runs every test: an optimised Release build, once as
# it is and once with every process's start delayed by 60 ms (a preloaded library), so that a
# test that depends on how fast a program starts fails here; then a Debug build under
# AddressSanitizer and UndefinedBehaviorSanitizer; then fuzzes each reader for 30 seconds
# (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")
(cd build && LD_PRELOAD="$PWD/tools/libslow_start.so" ctest --output-on-failure -j"$jobs")
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELLOQUIN_SANITIZE=ON -DVELLOQUIN_BENCH=OFF
cmake --build build-asan -j"$jobs"
(cd build-asan && ctest --output-on-failure -j"$jobs")
bash scripts/fuzz.sh 30
