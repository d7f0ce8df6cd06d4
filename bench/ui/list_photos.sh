#!/usr/bin/env bash
# The long-list set of list_bench.mjs: COUNT (default 200) distinct 3840x2160 baseline JPEGs (q90),
# cut from the real photographs of shared/fixtures/photos.sh at shifted offsets.
#   usage: list_photos.sh OUT_DIR [COUNT]        (idempotent)
set -euo pipefail
OUT=${1:?usage: list_photos.sh OUT_DIR [COUNT]}
COUNT=${2:-200}
here=$(cd "$(dirname "$0")" && pwd)
[ "$(find "$OUT" -maxdepth 1 -name '4k-*.jpg' 2>/dev/null | wc -l)" -eq "$COUNT" ] && exit 0
photos=$(mktemp -d); tmp=$(mktemp -d); trap 'rm -rf "$photos" "$tmp"' EXIT
bash "$here/../../../shared/fixtures/photos.sh" "$photos/set" >/dev/null
# each photograph once, scaled to cover 4160x2340, so every 3840x2160 cut is a different picture
mapfile -t sources < <(find "$photos/set/photos" -name '*.jpg' | sort)
for i in "${!sources[@]}"; do
  convert "${sources[$i]}" -resize 4160x2340^ -gravity center -extent 4160x2340 "$tmp/base-$i.ppm"
done
cut_one() {  # index base-count tmp out
  local n=$1 bases=$2 tmp=$3 out=$4 b=$(($1 % $2)) k=$(($1 / $2))
  convert "$tmp/base-$b.ppm" -crop "3840x2160+$((k * 13 % 320))+$((k * 7 % 180))" +repage ppm:- |
    cjpeg -quality 90 -outfile "$out/$(printf '4k-%03d.jpg' "$n")"
}
export -f cut_one
mkdir -p "$OUT"; rm -f "$OUT"/4k-*.jpg
seq 0 $((COUNT - 1)) | xargs -P4 -I{} bash -c 'cut_one "$@"' _ {} "${#sources[@]}" "$tmp" "$OUT"
echo "list_photos.sh: $COUNT photos of 3840x2160 in $OUT"
