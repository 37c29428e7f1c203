#!/usr/bin/env bash
# Installs the programs that the benchmarks compare against (not needed to
# build, run or test Quorvanta, so not in scripts/packages.txt).
set -euo pipefail
peers=(jdupes rmlint gdu ncdu)
missing=()
for p in "${peers[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
