#!/usr/bin/env bash
# Sets up the machine, builds Quorvanta and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF
cmake --build build -j"$(nproc)" --target quorvanta
exec ./build/quorvanta
