#!/usr/bin/env bash
# Installs what is missing, builds the shipped program and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANDEL_TESTS=OFF
cmake --build "$root/build/release" --target orvandel
exec "$root/build/release/src/orvandel"
