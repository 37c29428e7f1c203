#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Quorvanta,
# then the page's npm packages; what is already there and up to date is left
# as it is, so a second run does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

read -r -a packages <<< "$(tr '\n' ' ' < scripts/packages.txt)"
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs npm); fi
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi

# The page's packages: installed again only when the package files changed
# since the last install that succeeded (its stamp is written after it).
if [ -f ui/package-lock.json ]; then
  stamp=ui/node_modules/.qv-install-stamp
  want="$(cat ui/package.json ui/package-lock.json | sha256sum | cut -d' ' -f1)"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    (cd ui && npm ci --no-audit --no-fund --loglevel=error)
    printf '%s\n' "$want" > "$stamp"
  fi
fi
