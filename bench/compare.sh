#!/usr/bin/env bash
# compress_images against libvips (the vips program), sharp (libvips in node) and ImageMagick, on
# the photograph fixtures, all set up like us: one thread, exact Lanczos3, JPEG 4:4:4 with the
# standard Huffman tables, PNG compression level 1.
#   usage: bench/compare.sh BUILD_DIR [N] [ROUNDS]   (BUILD_DIR holds bench/compress_bench; a
#                                                     release build: build/release)
# Per item once warm: tools that take many files in one process (ours, sharp, ImageMagick) are
# timed over 1 + N copies and over 1 copy, and the difference divided by N, so that start-up and
# first use cancel out; the vips program takes one file per run, so its per-run start-up, timed on
# a 16 x 16 copy of the same file, is taken off instead. Rounds are interleaved: every tool on
# every job, round after round, with the load average printed each time; the table shows medians
# with their spread, and the median of each round's own ratio of ours to the best peer.
# Peak memory is the largest resident size of the 1 + N run; the quality figure is the PSNR of
# each tool's output against one reference, the source resized by Lanczos3 in double precision.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: compare.sh BUILD_DIR [N] [ROUNDS]}" && pwd)
n=${2:-12}
rounds=${3:-5}
photos_sh=${PHOTOS_SH:-$root/../shared/fixtures/photos.sh}
fixtures=$build/bench-photos

need=()
command -v vips >/dev/null || need+=(libvips-tools)
command -v mogrify >/dev/null || need+=(imagemagick)
[ -x /usr/bin/time ] || need+=(time)
if ((${#need[@]})); then
  sudo_cmd=(); [ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y \
    --no-install-recommends "${need[@]}" >/dev/null
fi
# sharp comes from npm, pinned by bench/package-lock.json, into bench/node_modules.
if ! cmp -s "$root/bench/package-lock.json" "$root/bench/node_modules/.lock-stamp" 2>/dev/null; then
  (cd "$root/bench" && npm ci --no-audit --no-fund >/dev/null)
  cp "$root/bench/package-lock.json" "$root/bench/node_modules/.lock-stamp"
fi
"$photos_sh" "$fixtures" >/dev/null

work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
calc() { awk "BEGIN { printf \"%.10g\", $1 }"; }

# id | source | format quality | our request: width height keep_aspect | the target it gives
jobs=(
  "A|job-a.jpg|jpg 80|720 588 0|720 588"
  "B|job-c.jpg|jpg 85|1920 - 1|1920 1440"
  "C|job-c.jpg|jpg 85|- - 0|4000 3000"
  "D|job-d.png|png 0|1000 1000 0|1000 1000"
  "E|photos/Dragonfly_by_Bolly.jpg|jpg 85|1920 - 1|1920 1440"
  "F|photos-baseline/seeding_by_Clements_Engelhardt.jpg|jpg 80|1920 - 1|1920 1080"
)
tools=(ours sharp vips magick)

# Sets the job's fields from its table row.
load_job() {
  IFS='|' read -r id source codec request target <<<"$1"
  read -r format quality <<<"$codec"
  read -r width height keep <<<"$request"
  read -r tw th <<<"$target"
  ext=${source##*.}
  size=$(identify -format '%w %h' "$fixtures/$source")
  read -r sw sh <<<"$size"
  hscale=$(calc "$tw / $sw"); vscale=$(calc "$th / $sh")
}

copies() {  # $1: how many copies of the job's source
  rm -rf "$work/copies"; mkdir -p "$work/copies"
  for ((i = 0; i < $1; i++)); do cp "$fixtures/$source" "$work/copies/$i.$ext"; done
}

resizes() { [ "$tw $th" != "$sw $sh" ]; }

vips_target() {  # $1: output path without extension
  if [ "$format" = png ]; then echo "$1.png[compression=1]"
  else echo "$1.jpg[Q=$quality,subsample_mode=off,optimize_coding=false]"; fi
}

vips_one() {  # $1: input, $2: output path without extension
  if resizes && [ "$(identify -format '%w' "$1")" = "$sw" ]; then
    vips resize "$1" "$(vips_target "$2")" "$hscale" --vscale "$vscale" --kernel lanczos3 --gap 0
  else
    vips copy "$1" "$(vips_target "$2")"
  fi
}

run_tool() {  # $1: tool; runs it over every copy into $work/out
  rm -rf "$work/out"; mkdir -p "$work/out"
  local files=("$work"/copies/*)
  case $1 in
    ours) "$build/bench/compress_bench" "$format" "$quality" "$width" "$height" "$keep" \
            "$work/out" "${files[@]}" ;;
    sharp) if resizes; then node "$root/bench/sharp_job.mjs" "$format" "$quality" "$tw" "$th" 0 \
             "$work/out" "${files[@]}"
           else node "$root/bench/sharp_job.mjs" "$format" "$quality" - - 0 "$work/out" \
             "${files[@]}"; fi ;;
    vips) for f in "${files[@]}"; do
            VIPS_CONCURRENCY=1 vips_one "$f" "$work/out/$(basename "${f%.*}")"
          done ;;
    magick)
      local m=(mogrify -limit thread 1 -filter Lanczos -path "$work/out")
      resizes && m+=(-resize "${tw}x${th}!")
      if [ "$format" = png ]; then m+=(-define png:compression-level=1 -format png)
      else m+=(-quality "$quality" -sampling-factor 1x1 -define jpeg:optimize-coding=false -format jpg); fi
      "${m[@]}" "${files[@]}" ;;
  esac
}

# Wall seconds, processor seconds (user and system, every thread) and peak resident KiB of one run
# of the tool over the copies there are.
timed() {  # $1: tool
  local t0 t1
  t0=$(date +%s.%N)
  /usr/bin/time -f '%U %S %M' -o "$work/peak" bash -c "$(declare -f run_tool vips_one vips_target resizes)
    $(declare -p work build root format quality width height keep tw th sw sh hscale vscale)
    run_tool $1" >/dev/null
  t1=$(date +%s.%N)
  local user system peak
  read -r user system peak <<<"$(tail -1 "$work/peak")"
  echo "$(calc "$t1 - $t0") $(calc "$user + $system") $peak"
}

mkdir -p "$work/kept"
results=$work/results.txt
for ((round = 1; round <= rounds; round++)); do
  echo "round $round  load $(cut -d' ' -f1-3 /proc/loadavg)"
  for row in "${jobs[@]}"; do
    load_job "$row"
    line="  $id"
    for tool in "${tools[@]}"; do
      if [ "$tool" = vips ]; then
        # Start-up of the vips program: the same command on a 16 x 16 copy of the file.
        copies 1; convert "$fixtures/$source" -resize '16x16!' "$work/copies/0.$ext"
        for ((i = 1; i < n; i++)); do cp "$work/copies/0.$ext" "$work/copies/$i.$ext"; done
        read -r t_small c_small _ <<<"$(timed vips)"
        copies "$n"; read -r t_many c_many peak <<<"$(timed vips)"
        per=$(calc "($t_many - $t_small) / $n"); cpu=$(calc "($c_many - $c_small) / $n")
      else
        copies 1; read -r t_one c_one _ <<<"$(timed "$tool")"
        cp "$(ls "$work"/out/* | head -1)" "$work/kept/$id.$tool.${format}"
        copies $((n + 1)); read -r t_many c_many peak <<<"$(timed "$tool")"
        per=$(calc "($t_many - $t_one) / $n"); cpu=$(calc "($c_many - $c_one) / $n")
      fi
      [ -f "$work/kept/$id.$tool.$format" ] || cp "$(ls "$work"/out/* | head -1)" "$work/kept/$id.$tool.$format"
      echo "$id $tool $round $per $cpu $peak" >>"$results"
      line+=$(printf '  %s %.3f/%.3f s %3.0f MiB' "$tool" "$per" "$cpu" "$(calc "$peak / 1024")")
    done
    echo "$line  (load $(cut -d' ' -f1 /proc/loadavg))"
  done
done

echo
python3 - "$results" "$work/kept" "$build/bench/reference_psnr" "$fixtures" "${jobs[@]}" <<'EOF'
import os, statistics, subprocess, sys
results, kept, psnr_tool, fixtures, *jobs = sys.argv[1:]
tools = ["ours", "sharp", "vips", "magick"]
times, cpus, peaks = {}, {}, {}
for line in open(results):
    job, tool, rnd, per, cpu, peak = line.split()
    times.setdefault((job, tool), {})[rnd] = float(per)
    cpus.setdefault((job, tool), {})[rnd] = float(cpu)
    peaks.setdefault((job, tool), []).append(int(peak))
rows = []
for row in jobs:
    job, source, codec, _, target = row.split("|")
    tw, th = target.split()
    rows.append((job, source, tw, th, codec.split()[0]))
# This machine's figures move by a third from run to run, and slowly with its load: every round's
# ratio is taken within the round, where ours and the peers ran side by side, and the table gives
# the median of those ratios with their spread beside the median times.
for title, figures in (("wall", times), ("processor (user + system, all threads)", cpus)):
    print(f"median {title} s/item of the rounds [lowest-highest]; ours/best: the median of the"
          " rounds' own ratios [lowest-highest]")
    print(f"{'job':<4}{'target':<11}" + "".join(f"{t:>22}" for t in tools) + f"{'ours/best':>22}"
          f"{'ours/magick':>13}")
    for job, _, tw, th, _ in rows:
        cells = ""
        for t in tools:
            v = list(figures[(job, t)].values())
            cells += f"{statistics.median(v):>9.4f} [{min(v):.3f}-{max(v):.3f}]"
        per_round = [
            figures[(job, "ours")][r] / min(figures[(job, "sharp")][r], figures[(job, "vips")][r])
            for r in figures[(job, "ours")]
            if min(figures[(job, "sharp")][r], figures[(job, "vips")][r]) > 0
        ]
        best = (f"{statistics.median(per_round):.3f} [{min(per_round):.2f}-{max(per_round):.2f}]"
                if per_round else "n/a")
        magick = statistics.median(figures[(job, "magick")].values())
        ours = statistics.median(figures[(job, "ours")].values())
        cells += f"{best:>22}" + (f"{ours / magick:>13.3f}" if magick > 0 else f"{'n/a':>13}")
        print(f"{job:<4}{tw + 'x' + th:<11}" + cells)
    print()
print("peak resident MiB (median of the rounds), output KiB and PSNR dB against the reference")
print(f"{'job':<4}" + "".join(f"{t:>27}" for t in tools))
for job, source, tw, th, fmt in rows:
    outs = [os.path.join(kept, f"{job}.{t}.{fmt}") for t in tools]
    psnr = subprocess.run([psnr_tool, os.path.join(fixtures, source), tw, th, *outs],
                          capture_output=True, text=True, check=True).stdout.split("\n")
    cells = []
    for t, out, p in zip(tools, outs, psnr):
        peak = statistics.median(peaks[(job, t)]) / 1024
        cells.append(f"{peak:.0f} MiB {os.path.getsize(out) / 1024:.0f} KiB {p.split()[0]} dB")
    print(f"{job:<4}" + "".join(f"{c:>27}" for c in cells))
print("\ngoals: ours/best <= 0.67 on A, B, D and the other photographs (E, F); C <= 1.0;"
      " our peak below every peer's")
EOF
