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

# Optimised as the shipped program is, without debug information: it made the cross build a
# quarter slower, and nothing is debugged under emulation here.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
  -DORVANDEL_ARM64_SYSROOT="$sysroot" -DORVANDEL_DISPLAY=OFF -DCMAKE_BUILD_TYPE=Release

# The emulated processor has every feature qemu knows, SVE and SVE2 among them (512-bit vectors),
# so that Highway's dispatch runs NEON, SVE and SVE2. Exhaustive test tables may take a sample
# where ORVANDEL_TEST_SAMPLE=1.
export QEMU_CPU=max
export ORVANDEL_TEST_SAMPLE=1
cmake --build "$build" -j4
cd "$build"
# qemu-user runs a child of posix_spawn as a fork, so an exec failure reaches no parent: a missing
# link opener cannot be reported under emulation.
emulation_limits='^FakeOpener\.MissingOpenerReportsTheSystemError$'
ctest --output-on-failure --timeout 900 -j"$(nproc)" -E "$emulation_limits" | tee "$build/ctest.log"

# Highway's targets for exactly 256-bit SVE and 128-bit SVE2 are chosen only at those vector
# lengths: each test program runs the per-target tests' instances of such a target once more, on a
# processor with that vector length.
lengths="$build/sve-lengths"
rm -rf "$lengths" && mkdir -p "$lengths"
run_target() {  # <target> <vector bytes> <test program>: log in $lengths/<target>.<program>.log
  local log="$lengths/$1.$(basename "$3").log"
  QEMU_CPU="max,sve-default-vector-length=$2" qemu-aarch64 -L "$sysroot" "$3" \
    --gtest_filter="*/$1:*/$1_*" >"$log" 2>&1 || { cat "$log"; return 1; }
}
export -f run_target
export lengths sysroot
lengths_failed=0
for run in "SVE_256 32" "SVE2_128 16"; do
  find "$build/tests" -type f -name '*_tests' -perm -u+x | sort | sed "s/^/$run /"
done | xargs -P "$(nproc)" -L 1 bash -c 'run_target "$@"' _ || lengths_failed=1

# Which targets the per-target tests ran on (their names end in the target).
echo "Highway targets the per-target tests passed on:"
{
  sed -nE 's/.* Test +#[0-9]+: [^ ]+\/([A-Z0-9_]+) .*Passed.*/\1/p' "$build/ctest.log"
  cat "$lengths"/*.log | sed -nE 's/^\[ +OK \] [^ ]+\/([A-Z0-9_]+) .*/\1/p'
} | sed -nE 's/^(SVE2_128|SVE_256|SVE2|SVE|NEON|EMU128|SCALAR)(_.*)?$/\1/p' | sort | uniq -c
if ((lengths_failed)); then
  echo "Some per-target tests failed at a fixed SVE vector length (their output is above)"
  exit 1
fi
