#!/usr/bin/env bash
# Installs everything the build and the tests need; skips what is already there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

mapfile -t wanted < <(sed -e 's/#.*//' -e '/^\s*$/d' "$root/scripts/apt-packages.txt")
missing=()
for pkg in "${wanted[@]}"; do
  # node and npm may come from elsewhere than Debian; take them as present when they run
  case "$pkg" in nodejs|npm) command -v "${pkg/nodejs/node}" >/dev/null && continue ;; esac
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if ((${#missing[@]})); then
  sudo_cmd=(); [ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 \
    install -y --no-install-recommends "${missing[@]}"
fi

# the web UI's packages, reinstalled only when the lock file changed
ui="$root/ui"
if [ -f "$ui/package-lock.json" ]; then
  stamp="$ui/node_modules/.lock-stamp"
  if ! cmp -s "$ui/package-lock.json" "$stamp" 2>/dev/null; then
    (cd "$ui" && npm ci --no-audit --no-fund)
    cp "$ui/package-lock.json" "$stamp"
  fi
fi
