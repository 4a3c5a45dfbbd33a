#!/bin/sh
# Times qh l, t and x against bsdtar and Info-ZIP unzip on one generated
# zip archive of about 200 MB, side by side with hyperfine, and prints each
# ratio to the faster peer (goal: 1.10 or less).
#   bench/read_bench.sh [build folder]
set -eu
. "$(dirname "$0")/common.sh"
work=${BENCH_WORK:-/tmp/qh-read-bench}
mkdir -p "$work"
cd "$work"
bench_tree tree
[ -f bench.zip ] || (cd tree && zip -qr ../bench.zip .)
echo "archive: $(du -m bench.zip | cut -f1) MB packed, $(du -sm tree | cut -f1) MB of files"

# hyperfine NAME CMD... : one run of all commands side by side.
time_side_by_side() {
  name=$1
  shift
  hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$name.json" \
    --prepare 'rm -rf out && mkdir out' "$@" >/dev/null
}

time_side_by_side list "'$qh' l bench.zip" "bsdtar -tvf bench.zip"
time_side_by_side test "'$qh' t bench.zip" "unzip -tq bench.zip"
time_side_by_side extract "'$qh' x bench.zip -oout" \
  "bsdtar -xf bench.zip -C out" "unzip -q bench.zip -d out"

python3 - <<'PY'
import json
for name in ("list", "test", "extract"):
    results = json.load(open(name + ".json"))["results"]
    ours, peers = results[0], results[1:]
    best = min(peers, key=lambda r: r["mean"])
    ratio = ours["mean"] / best["mean"]
    print("%-8s qh %.3f s, fastest peer %.3f s (%s): ratio %.2f %s" % (
        name, ours["mean"], best["mean"], best["command"].split()[0], ratio,
        "ok" if ratio <= 1.10 else "ABOVE GOAL"))
PY
