#!/usr/bin/env bash
# Runs the compress_images benchmark jobs with our engine, libvips and ImageMagick, each asked for
# one thread, and prints per job the time per item once warm and our time / theirs; job C is
# also held against libjpeg-turbo's own decode + encode time (tjbench) on the same file.
#   usage: bench/compare.sh BUILD_DIR [N]      (BUILD_DIR holds bench/compress_bench)
# Per item once warm, for every tool alike: (time for 1 + N items - time for 1 item) / N, the
# best of three rounds, so start-up cancels out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: compare.sh BUILD_DIR [N]}" && pwd)
n=${2:-10}
photos_sh=${PHOTOS_SH:-$root/../shared/fixtures/photos.sh}
fixtures=$build/bench-photos

need=()
command -v vipsthumbnail >/dev/null || need+=(libvips-tools)
command -v mogrify >/dev/null || need+=(imagemagick)
command -v tjbench >/dev/null || need+=(libjpeg-turbo-progs)
command -v bc >/dev/null || need+=(bc)
if ((${#need[@]})); then
  apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${need[@]}" >/dev/null
fi
"$photos_sh" "$fixtures" >/dev/null

work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }

# $1: job letter, $2: number of copies; runs one tool over that many copies of the job's file.
vips_job() {
  local out=$work/out; rm -rf "$out"; mkdir -p "$out"
  case $1 in
    A) VIPS_CONCURRENCY=1 vipsthumbnail -s '720x588!' -o "$out/%s.jpg[Q=80]" "$work"/copies/* ;;
    B) VIPS_CONCURRENCY=1 vipsthumbnail -s 1920 -o "$out/%s.jpg[Q=85]" "$work"/copies/* ;;
    C) VIPS_CONCURRENCY=1 vipsthumbnail -s 4000x3000 -o "$out/%s.jpg[Q=85]" "$work"/copies/* ;;
    D) VIPS_CONCURRENCY=1 vipsthumbnail -s '1000x1000!' -o "$out/%s.png" "$work"/copies/* ;;
  esac
}
magick_job() {
  local out=$work/out; rm -rf "$out"; mkdir -p "$out"
  local m=(mogrify -limit thread 1 -filter Lanczos -path "$out")
  case $1 in
    A) "${m[@]}" -resize '720x588!' -quality 80 "$work"/copies/* ;;
    B) "${m[@]}" -resize 1920x -quality 85 "$work"/copies/* ;;
    C) "${m[@]}" -quality 85 "$work"/copies/* ;;
    D) "${m[@]}" -resize '1000x1000!' -format png "$work"/copies/* ;;
  esac
}
source_of() { case $1 in A) echo job-a.jpg ;; B|C) echo job-c.jpg ;; D) echo job-d.png ;; esac; }

copies() {
  rm -rf "$work/copies"; mkdir -p "$work/copies"
  local file; file=$(source_of "$1")
  for ((i = 0; i < $2; i++)); do cp "$fixtures/$file" "$work/copies/$i.${file##*.}"; done
}

per_item() {  # $1: tool function, $2: job letter
  local best=999 round t0 t1 t2 t3 v
  for round in 1 2 3; do
    copies "$2" 1; t0=$(now); "$1" "$2"; t1=$(now)
    copies "$2" $((n + 1)); t2=$(now); "$1" "$2"; t3=$(now)
    v=$(echo "($t3 - $t2 - ($t1 - $t0)) / $n" | bc -l)
    best=$(echo "if ($v < $best) $v else $best" | bc -l)
  done
  printf '%.4f' "$best"
}

declare -A ours
while read -r job rest; do
  ours[$job]=$(sed -E 's/.* ([0-9.]+) s\/item.*/\1/' <<<"$rest")
  echo "ours: $job $rest"
done < <("$build/bench/compress_bench" "$fixtures" "$n")

# libjpeg-turbo alone, in memory, one thread: decode of job-c.jpg plus a 4:4:4 q85 encode.
djpeg -ppm "$fixtures/job-c.jpg" >"$work/c.ppm"
decode_mp=$(tjbench "$fixtures/job-c.jpg" -rgb -quiet -benchtime 3 -warmup 1 | awk '/^RGB/ {print $NF}')
encode_mp=$(tjbench "$work/c.ppm" 85 -subsamp 444 -rgb -quiet -benchtime 3 -warmup 1 |
  awk '/^RGB/ {print $(NF-2)}')
floor=$(echo "12 / $decode_mp + 12 / $encode_mp" | bc -l)

printf '\n%-4s %10s %10s %10s %12s %12s\n' job ours libvips magick ours/libvips ours/magick
for job in A B C D; do
  vips=$(per_item vips_job "$job")
  magick=$(per_item magick_job "$job")
  printf '%-4s %10.4f %10.4f %10.4f %12.3f %12.3f\n' "$job" "${ours[$job]}" "$vips" "$magick" \
    "$(echo "${ours[$job]} / $vips" | bc -l)" "$(echo "${ours[$job]} / $magick" | bc -l)"
done
printf '\nC against libjpeg-turbo (decode %.0f + encode %.0f Mpixel/s): floor %.4f s, ours / floor %.3f\n' \
  "$decode_mp" "$encode_mp" "$floor" "$(echo "${ours[C]} / $floor" | bc -l)"
echo "goals: ours/libvips <= 0.40 on A and D, <= 0.833 on B; C ours/floor <= 1.1; ours/magick <= 0.20"
