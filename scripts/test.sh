#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: first the check
# that no file includes a folder above its own, then the normal build with
# the page's lint (window and browser tests included), then the core and
# hosts again under AddressSanitizer and UBSan, then the core and harness
# tests under ThreadSanitizer, then the core with the portable platform files,
# then the core and hosts under clang's analysis of the locks, and last each
# fuzz target for a short fixed time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
python3 scripts/check_layers.py

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=ON
cmake --build build -j"$jobs"
# The page's lint, in the build's copy of ui/ where the build installed its packages.
(cd build/ui && npm run lint --silent)
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON \
  -DQV_BUILD_SHELL=OFF -DQV_BUILD_BENCH=OFF
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE browser

# ThreadSanitizer (gcc's): the core and harness tests. Every scan runs on
# oneTBB tasks, and libtbb, which is not built with TSan, hands a task to its
# worker through synchronisation that TSan cannot see, so every scan would be
# reported as racing with the thread that started it. The scanner's tests
# (test_scanner: scans, queries, search, snapshots) and the other tests that
# scan first (their names say Scan, Overview or HarnessDuplicates) therefore
# stay out of this run — they run under ASan above — and nothing is
# suppressed.
tsan_programs=(test_base test_model test_system test_cleanup test_restore test_apps test_duplicates test_monitor test_compress test_hosts)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TSAN=ON \
  -DQV_BUILD_SHELL=OFF -DQV_BUILD_BENCH=OFF -DQV_BUILD_UI=OFF
cmake --build build-tsan -j"$jobs" --target quorvanta-harness "${tsan_programs[@]}"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" \
  -L "^($(IFS='|'; echo "${tsan_programs[*]}"))\$" -E 'Scan|Overview|HarnessDuplicates'

# The portable platform files: every *_linux.cpp has its *_other.cpp, and
# the core, the harness and the test programs are built once more with the
# *_other.cpp files in place of the *_linux.cpp ones, so that the seam another
# system fills keeps compiling and linking; the unit tests run against them.
# Left out are the tests of what only the Linux files do: Linux's own system
# folders (and /proc among the protected targets of a restore), the desktop
# Trash of the Linux file managers, the desktop's xdg-open, gio and gdbus,
# the monitor's readings of a /proc fixture, and the rename that never
# replaces (renameat2; the portable rename is a plain one).
while IFS= read -r f; do
  [[ -f ${f%_linux.cpp}_other.cpp ]] || { echo "$f has no ${f%_linux.cpp}_other.cpp" >&2; exit 1; }
done < <(find src -name '*_linux.cpp')
portable_linux_only=(
  'ProtectedPaths\.LinuxSystemFolders'
  'Restore\.TargetsThatLandInProtectedFoldersAreRefused'
  'DesktopTrash\.' 'VolumeTop\.'
  'SystemHarness\.WithoutOpenTheDesktopRevealsOpensAndPreviews'
  'GetMonitor\.(SampleShapeAndFiguresFromTheFixture|RatesAndHistoriesOverFortyTwoSamples)'
  'Restore\.WhatAppearsAtTheOriginalAfterTheCheckIsNeverReplaced'
)
cmake -S . -B build-portable -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_PLATFORM_FILES=other \
  -DQV_BUILD_SHELL=OFF -DQV_BUILD_BENCH=OFF -DQV_BUILD_UI=OFF
cmake --build build-portable -j"$jobs"
ctest --test-dir build-portable --output-on-failure -j"$jobs" -LE 'ui|browser|window' \
  -E "^($(IFS='|'; echo "${portable_linux_only[*]}"))"

# Clang's analysis of the locks (thread_annotations.h), its findings errors:
# every core library (through the harness), the bridge and the devhost are
# built with it, and the code it must refuse is compiled once per case (the
# compile_fail tests); nothing is run here. The test programs are left out:
# they take locks only to look at the state between steps.
tsafety_targets=(quorvanta-harness qv_bridge qv_devhost_locks)
CC=/usr/bin/clang CXX=/usr/bin/clang++ cmake -S . -B build-tsafety -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_THREAD_SAFETY=ON -DQV_BUILD_SHELL=OFF -DQV_BUILD_BENCH=OFF -DQV_BUILD_UI=OFF
cmake --build build-tsafety -j"$jobs" --target "${tsafety_targets[@]}"
ctest --test-dir build-tsafety --output-on-failure -L '^compile_fail$'

# Fuzzing: each target of tests/fuzz for 25 s from its seed corpus; any
# finding fails the run (a longer run: bash scripts/fuzz.sh 3600).
bash scripts/fuzz.sh 25
