#!/bin/sh
# One LZMA2 folder on every core, side by side with bsdtar in one run, on
# the benchmark tree (bench/make_tree.py) scaled to about 256 MB and 32 MB:
#   x of a one-folder 7z of the 256 MB tree written by qh at the default
#     level, against bsdtar -xf of the same archive          goal <= 0.2
#   t of it, against bsdtar -xOf to /dev/null               (shown only)
#   x of the tree stored (-mx=0), against the same bsdtar -xf: what
#     placing the files costs without any decoding           (shown only)
#   a -t7z -mx=9 of the 32 MB tree against bsdtar's LZMA2 at level 9
#                                     goal <= 0.3, size <= 1.02 x bsdtar's
#   a -t7z -mx=5 of it, against level 5
#                                    goal <= 0.25, size <= 1.02 x bsdtar's
# and prints the median ratios with their goals, and whether -mmt=1 writes
# the same bytes as every core.
#   bench/lzma2_bench.sh [build folder]
set -eu
. "$(dirname "$0")/common.sh"
work=${BENCH_WORK:-/tmp/qh-lzma2-bench}
mkdir -p "$work"
cd "$work"
bench_tree big 1.28
bench_tree small 0.16
[ -f big.7z ] || "$qh" a -t7z big.7z big >/dev/null
[ -f stored.7z ] || "$qh" a -t7z -mx=0 stored.7z big >/dev/null
echo "big.7z: $(du -sm big | cut -f1) MiB in $(du -m big.7z | cut -f1) MiB;" \
  "small: $(du -sm small | cut -f1) MiB; $(nproc) cores"

# hyperfine NAME [--prepare CMD] CMD... : the commands side by side.
side_by_side() {
  name=$1
  shift
  hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$name.json" \
    "$@" >/dev/null
}

side_by_side x --prepare 'rm -rf out && mkdir out' \
  "'$qh' x big.7z -oout" "bsdtar -xf big.7z -C out" "'$qh' x stored.7z -oout"
side_by_side t "'$qh' t big.7z" "bsdtar -xOf big.7z >/dev/null"
for level in 9 5; do
  side_by_side "a$level" \
    "rm -f qh$level.7z && '$qh' a -t7z -mx=$level qh$level.7z small" \
    "rm -f bt$level.7z && bsdtar --format 7zip --options \
7zip:compression=lzma2,7zip:compression-level=$level -cf bt$level.7z small"
done
rm -f one.7z && "$qh" a -t7z -mx=5 -mmt=1 one.7z small >/dev/null
same=$(cmp -s one.7z qh5.7z && echo yes || echo no)

python3 - "$same" $(stat -c %s qh9.7z bt9.7z qh5.7z bt5.7z) <<'PY'
import json, sys
same = sys.argv[1]
sizes = [int(s) for s in sys.argv[2:6]]


def medians(name):
    return [r["median"] for r in json.load(open(name + ".json"))["results"]]


def line(what, ours, peer, goal):
    ratio = ours / peer
    verdict = "" if goal is None else " (goal <= %.2f) %s" % (
        goal, "ok" if ratio <= goal else "MISSED")
    print("%s: %.3f s against bsdtar %.3f s, ratio %.2f%s"
          % (what, ours, peer, ratio, verdict))


x = medians("x")
line("x of the one-folder 256 MB 7z", x[0], x[1], 0.2)
line("t of it (bsdtar -xOf)", *medians("t"), None)
line("x of the tree stored, placing alone", x[2], x[1], None)
for level, goal, (ours, peer) in (("9", 0.3, sizes[0:2]),
                                  ("5", 0.25, sizes[2:4])):
    line("a -mx=%s of the 32 MB tree" % level, *medians("a" + level), goal)
    ratio = ours / peer
    print("a -mx=%s: size %d against %d, ratio %.4f (goal <= 1.02) %s"
          % (level, ours, peer, ratio, "ok" if ratio <= 1.02 else "MISSED"))
print("same bytes for -mmt=1 and every core: %s" % same)
PY
