#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (ASan + UBSan) in
# build-fuzz and runs each one for a fixed time, starting from its seed corpus
# in tests/fuzz/corpus/<target>/ plus whatever earlier runs on this machine
# found (build-fuzz/corpus/<target>/). Any finding — a crash, a sanitizer
# report, a leak, an input slower than 60 s or one that asks for more than
# 4 GB — fails the run; the input is kept in build-fuzz/findings/.
#
#   bash scripts/fuzz.sh                      # 25 s per target, as CI runs it
#   bash scripts/fuzz.sh 3600                 # an hour per target
#   bash scripts/fuzz.sh 600 image_gif_fuzz   # only the named targets
#   build-fuzz/fuzz/image_gif_fuzz build-fuzz/findings/image_gif_fuzz-crash-…   # replays one finding
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-25}
shift || true

mkdir -p build-fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON \
  -DQV_BUILD_SHELL=OFF -DQV_BUILD_UI=OFF -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >build-fuzz/configure.log 2>&1 ||
  { cat build-fuzz/configure.log; exit 1; }
cmake --build build-fuzz -j"${QV_JOBS:-$(nproc)}" --target fuzz_targets

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for t in build-fuzz/fuzz/*_fuzz; do targets+=("$(basename "$t")"); done
fi
mkdir -p build-fuzz/findings build-fuzz/logs

run_one() {
  local name=$1 seconds=$2
  local seeds=tests/fuzz/corpus/${name%_fuzz}
  local work=build-fuzz/corpus/$name
  mkdir -p "$work"
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build-fuzz/fuzz/$name" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -malloc_limit_mb=4096 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$name-" "$work" "$seeds" \
      >"build-fuzz/logs/$name.log" 2>&1
  local rc=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build-fuzz/logs/$name.log")
  if [ "$rc" -eq 0 ]; then
    echo "fuzz $name: no finding in ${seconds}s (${runs:-?} inputs)"
  else
    echo "fuzz $name: FINDING (exit $rc), log build-fuzz/logs/$name.log:"
    tail -40 "build-fuzz/logs/$name.log"
  fi
  return "$rc"
}
export -f run_one

# A few targets at a time: a decoder may legitimately hold a large image.
status=0
printf '%s\n' "${targets[@]}" | xargs -P "${QV_FUZZ_PARALLEL:-3}" -I{} bash -c 'run_one "$1" "$2"' _ {} "$seconds" ||
  status=1
exit "$status"
