#!/bin/sh
# Times size_on_disk of a 200,000-file tree against du -s on the same tree.
# The tree is made once under bench/fixtures/ (git-ignored).
#   bench/size_bench.sh [BUILD_DIR]     (default: build)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
tree=$here/fixtures/tree-200k
if [ ! -f "$tree/.complete" ]; then
  rm -rf "$tree"
  mkdir -p "$here/fixtures"
  "$build/bench/size_bench" --generate "$tree" 200000
  touch "$tree/.complete"
fi
"$build/bench/size_bench" "$tree" 5
