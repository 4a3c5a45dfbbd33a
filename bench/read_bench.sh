#!/bin/sh
# Times qh l, t and x against Info-ZIP unzip and bsdtar, side by side with
# hyperfine, on a zip of two small files (where loading the library is
# most of the cost) and on a generated zip of about 200 MB, and prints each
# ratio with its goal:
#   l of the small zip   at most 1.5 times unzip -l
#   l of the 200 MB zip  at most 0.8 times unzip -l
#   t and x              at most 1 / (0.5 x min(cores, 8)) times the
#                        faster peer (they decode on every core)
#   bench/read_bench.sh [build folder]
set -eu
. "$(dirname "$0")/common.sh"
work=${BENCH_WORK:-/tmp/qh-read-bench}
mkdir -p "$work"
cd "$work"
bench_tree tree
[ -f bench.zip ] || (cd tree && zip -qr ../bench.zip .)
if [ ! -f small.zip ]; then
  mkdir -p small
  echo "a small file" > small/one.txt
  echo "another one" > small/two.txt
  (cd small && zip -q ../small.zip one.txt two.txt)
fi
cores=$(nproc)
echo "archive: $(du -m bench.zip | cut -f1) MB packed, $(du -sm tree | cut -f1) MB of files; $cores cores"

# hyperfine NAME CMD... : one run of all commands side by side.
time_side_by_side() {
  name=$1
  shift
  hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$name.json" \
    --prepare 'rm -rf out && mkdir out' "$@" >/dev/null
}

time_side_by_side list-small "'$qh' l small.zip" "unzip -l small.zip" \
  "bsdtar -tvf small.zip"
time_side_by_side list "'$qh' l bench.zip" "unzip -l bench.zip" \
  "bsdtar -tvf bench.zip"
time_side_by_side test "'$qh' t bench.zip" "unzip -tq bench.zip" \
  "bsdtar -xOf bench.zip >/dev/null"
time_side_by_side extract "'$qh' x bench.zip -oout" \
  "unzip -q bench.zip -d out" "bsdtar -xf bench.zip -C out"

CORES=$cores python3 - <<'PY'
import json, os
cores = int(os.environ["CORES"])
parallel_goal = 1 / (0.5 * min(cores, 8))
# name: (goal, which peer: "unzip" or the faster one)
goals = {"list-small": (1.5, "unzip"), "list": (0.8, "unzip"),
         "test": (parallel_goal, "faster"), "extract": (parallel_goal, "faster")}
for name, (goal, against) in goals.items():
    results = json.load(open(name + ".json"))["results"]
    ours, peers = results[0], results[1:]
    peer = (peers[0] if against == "unzip"
            else min(peers, key=lambda r: r["mean"]))
    ratio = ours["mean"] / peer["mean"]
    print("%-10s qh %.4f s, %s %.4f s (%s): ratio %.2f, goal %.2f %s" % (
        name, ours["mean"], "unzip" if against == "unzip" else "faster peer",
        peer["mean"], peer["command"].split()[0], ratio, goal,
        "ok" if ratio <= goal else "ABOVE GOAL"))
PY
