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
# and on real source, copied from this machine: C and C++ headers
# (/usr/include/c++ and /usr/include/linux, about 20 MB) and Perl's library
# (/usr/share/perl, about 17 MB), where cuts cost size:
#   a -t7z -mx=9 and -mx=5 of each against bsdtar at that level
#                          size <= 1.02 x bsdtar's (times shown, no goal)
# and prints the median ratios with their goals, and whether -mmt=1 writes
# the same bytes as every core. BENCH_SOURCE_RUNS sets the runs on the
# source trees (default 3: at -mx=9 each run takes seconds).
#   bench/lzma2_bench.sh [build folder]
set -eu
. "$(dirname "$0")/common.sh"
work=${BENCH_WORK:-/tmp/qh-lzma2-bench}
source_runs=${BENCH_SOURCE_RUNS:-3}
mkdir -p "$work"
cd "$work"
bench_tree big 1.28
bench_tree small 0.16
# source_tree NAME FOLDER... : a copy of the folders that exist.
source_tree() {
  name=$1
  shift
  [ -d "$name" ] && return
  rm -rf "$name.new"
  mkdir "$name.new"
  for folder in "$@"; do
    [ -d "$folder" ] && cp -r "$folder" "$name.new/"
  done
  mv "$name.new" "$name"
}
source_tree headers /usr/include/c++ /usr/include/linux
source_tree perl /usr/share/perl
[ -f big.7z ] || "$qh" a -t7z big.7z big >/dev/null
[ -f stored.7z ] || "$qh" a -t7z -mx=0 stored.7z big >/dev/null
echo "big.7z: $(du -sm big | cut -f1) MiB in $(du -m big.7z | cut -f1) MiB;" \
  "small: $(du -sm small | cut -f1) MiB; headers: $(du -sm headers | cut -f1)" \
  "MiB; perl: $(du -sm perl | cut -f1) MiB; $(nproc) cores"

# hyperfine NAME RUNS [--prepare CMD] CMD... : the commands side by side.
side_by_side() {
  name=$1
  count=$2
  shift 2
  hyperfine --style basic --warmup 1 --runs "$count" --export-json "$name.json" \
    "$@" >/dev/null
}

# both TREE LEVEL RUNS: qh and bsdtar writing TREE at LEVEL, into
# qh-TREE-LEVEL.7z and bt-TREE-LEVEL.7z.
both() {
  side_by_side "$1-$2" "$3" \
    "rm -f qh-$1-$2.7z && '$qh' a -t7z -mx=$2 qh-$1-$2.7z $1" \
    "rm -f bt-$1-$2.7z && bsdtar --format 7zip --options \
7zip:compression=lzma2,7zip:compression-level=$2 -cf bt-$1-$2.7z $1"
}

side_by_side x "$runs" --prepare 'rm -rf out && mkdir out' \
  "'$qh' x big.7z -oout" "bsdtar -xf big.7z -C out" "'$qh' x stored.7z -oout"
side_by_side t "$runs" "'$qh' t big.7z" "bsdtar -xOf big.7z >/dev/null"
same=yes
for tree in small headers perl; do
  count=$([ $tree = small ] && echo "$runs" || echo "$source_runs")
  for level in 9 5; do
    both $tree $level "$count"
  done
  rm -f one.7z && "$qh" a -t7z -mx=5 -mmt=1 one.7z $tree >/dev/null
  cmp -s one.7z qh-$tree-5.7z || same=no
done

python3 - "$same" <<'PY'
import json, os, sys
same = sys.argv[1]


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
for tree, goals in (("small", {"9": 0.3, "5": 0.25}), ("headers", {}),
                    ("perl", {})):
    for level in ("9", "5"):
        name = "%s-%s" % (tree, level)
        what = "a -mx=%s of %s" % (level, "the 32 MB tree" if tree == "small"
                                   else tree)
        line(what, *medians(name), goals.get(level))
        ours, peer = (os.path.getsize(p + name + ".7z") for p in ("qh-", "bt-"))
        ratio = ours / peer
        print("%s: size %d against %d, ratio %.4f (goal <= 1.02) %s"
              % (what, ours, peer, ratio, "ok" if ratio <= 1.02 else "MISSED"))
print("same bytes for -mmt=1 and every core: %s" % same)
PY
