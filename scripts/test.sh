#!/usr/bin/env bash
# Installs what is missing, builds the test build and runs every test through ctest, then the
# sanitized unit tests and the arm64 ones.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# The account client of the test build talks to loopback servers the end-to-end tests start: the
# account server on 47615, WeChat's page and the code exchange on 47616; the callback never resolves.
account_settings=(
  -DACCOUNT_API_BASE=http://127.0.0.1:47615/api
  -DWECHAT_EXCHANGE_URL=http://127.0.0.1:47616/api/content/user_create_minip_pc.php
  -DWECHAT_QRCONNECT_URL=http://127.0.0.1:47616/connect/qrconnect
  -DWECHAT_CALLBACK_BASE=http://orvandel-callback.invalid
  -DWECHAT_CALLBACK_MARK=orvandel-callback.invalid/wechat/callback
)
cmake -S "$root" -B "$root/build/test" -G Ninja -DORVANDEL_AUTOMATION=ON -DORVANDEL_FUZZ=ON \
  "${account_settings[@]}"
cmake --build "$root/build/test"
(cd "$root/build/test" && ctest --output-on-failure --timeout 600 -j"$(nproc)")

# The unit tests once more, built with AddressSanitizer and UndefinedBehaviorSanitizer (the fuzz
# targets of the test build always are). The end-to-end tests and the web UI's Vitest suite run in
# the test build above only: this build is configured without automation, and Vitest runs no
# native code.
cmake -S "$root" -B "$root/build/sanitize" -G Ninja -DORVANDEL_SANITIZE=ON "${account_settings[@]}"
cmake --build "$root/build/sanitize"
cd "$root/build/sanitize"
ctest --output-on-failure --timeout 600 -j"$(nproc)" -E '^ui\.'

# Everything that needs no display once more for arm64, under qemu-user (its own script, which can
# also be run alone).
exec bash "$root/scripts/test-arm64.sh"
