#!/usr/bin/env bash
# Installs what is missing, builds the test build and runs every test through ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/test" -G Ninja -DORVANDEL_AUTOMATION=ON -DORVANDEL_FUZZ=ON
cmake --build "$root/build/test"
cd "$root/build/test"
ctest --output-on-failure --timeout 600 -j"$(nproc)"
