#!/usr/bin/env bash
# Builds everything that needs no display for arm64 (-DORVANDEL_DISPLAY=OFF: imaging, commands,
# account client, shell core, runtime, common) with its unit tests, and runs them under qemu-user,
# so that Highway's NEON and SVE targets are tested. Installs what is missing (scripts/setup.sh).
# The arm64 libraries are Debian's packages of scripts/apt-packages-arm64.txt with their
# dependencies, downloaded and unpacked into build/arm64/sysroot, never installed: some of them
# cannot be installed beside their amd64 twins, which the normal build needs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

build="$root/build/arm64"
sysroot="$build/sysroot"
list="$root/scripts/apt-packages-arm64.txt"

# apt with a state of its own that knows arm64 only: it resolves the dependencies against an empty
# set of installed packages and downloads into the build folder, without touching the system's
# architectures, package lists or locks.
apt_dir="$build/apt"
apt_options=(
  -o APT::Architecture=arm64 -o APT::Architectures::=arm64
  -o Dir::State="$apt_dir/state" -o Dir::State::status="$apt_dir/state/status"
  -o Dir::Cache="$apt_dir/cache" -o DPkg::Lock::Timeout=600
)

# The sysroot is kept while the package list is the same.
if ! cmp -s "$list" "$sysroot/.packages" 2>/dev/null; then
  echo "Unpacking the arm64 packages into $sysroot"
  rm -rf "$sysroot" "$apt_dir"
  mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial"
  touch "$apt_dir/state/status"
  mapfile -t wanted < <(sed -e 's/#.*//' -e '/^\s*$/d' "$list")
  apt-get "${apt_options[@]}" update -qq
  apt-get "${apt_options[@]}" install --download-only --no-install-recommends -y -qq "${wanted[@]}"
  mkdir -p "$sysroot"
  for deb in "$apt_dir"/cache/archives/*.deb; do
    dpkg-deb -x "$deb" "$sysroot"
  done
  # Links to absolute paths (libz.so -> /lib/...) would leave the sysroot: make them relative.
  while IFS= read -r link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$target")" "$link"
  done < <(find "$sysroot" -type l -lname '/*')
  rm -rf "$apt_dir/cache/archives"
  cp "$list" "$sysroot/.packages"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
  -DORVANDEL_ARM64_SYSROOT="$sysroot" -DORVANDEL_DISPLAY=OFF

# The emulated processor has every feature qemu knows, SVE and SVE2 among them (512-bit vectors),
# so that Highway's dispatch runs NEON, SVE and SVE2. Exhaustive test tables take a sample.
export QEMU_CPU=max
export ORVANDEL_TEST_SAMPLE=1
cmake --build "$build" -j4
cd "$build"
ctest --output-on-failure --timeout 900 -j"$(nproc)" | tee "$build/ctest.log"

# Highway's targets for exactly 256-bit SVE and 128-bit SVE2 run only at those vector lengths:
# their instances of the per-target tests once more, on such a processor each.
for run in "SVE_256 32" "SVE2_128 16"; do
  read -r target bytes <<<"$run"
  echo "The ${target} instances with ${bytes}-byte SVE vectors"
  for test_binary in $(find "$build/tests" -type f -name '*_tests' -perm -u+x | sort); do
    QEMU_CPU="max,sve-default-vector-length=$bytes" qemu-aarch64 -L "$sysroot" "$test_binary" \
      --gtest_filter="*/${target}:*/${target}_*" --gtest_brief=1
  done
done
