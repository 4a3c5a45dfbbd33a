#!/bin/sh
# Times the writing commands against their peers on the generated tree of
# about 200 MB, side by side with hyperfine, and prints the ratios:
#   qh a -tzip      against zip -r at the same level (time and size)
#   qh d, qh u      on a 200 MB zip against zip -d and zip -u
#   qh a (7z)       against bsdtar --format 7zip at the same method and level
# Goals: creation 1.15 and sizes within 1%, delete and update 2.0, native 1.05.
# qh flushes every new archive to disk before it renames it; zip does not.
# So delete and update are also timed against zip followed by sync(1) of
# its archive, the same durability.
#   bench/write_bench.sh [build folder]
set -eu
. "$(dirname "$0")/common.sh"
work=${BENCH_WORK:-/tmp/qh-write-bench}
native_runs=${BENCH_NATIVE_RUNS:-2}
level=${BENCH_LEVEL:-6}
mkdir -p "$work"
cd "$work"
bench_tree tree
[ -f base.zip ] || zip -qr "-$level" base.zip tree
echo "tree: $(du -sm tree | cut -f1) MB; base.zip: $(du -m base.zip | cut -f1) MB"

# hyperfine NAME RUNS PREPARE CMD... : the commands side by side.
time_side_by_side() {
  name=$1 count=$2 prepare=$3
  shift 3
  hyperfine --style basic --warmup 1 --runs "$count" --prepare "$prepare" \
    --export-json "$name.json" "$@" >/dev/null
}

# Each command removes its own output, so that both stay for their sizes.
time_side_by_side create "$runs" ':' \
  "rm -f qh.zip && '$qh' a -tzip -mx=$level qh.zip tree" \
  "rm -f zip.zip && zip -qr -$level zip.zip tree"
sizes="$(stat -c %s qh.zip) $(stat -c %s zip.zip)"
# The copies are synced first, so that no flush of them lands in a run.
copies='cp base.zip qh.zip && cp base.zip zip.zip && sync'
time_side_by_side delete "$runs" "$copies" \
  "'$qh' d qh.zip tree/large/text.log" "zip -dq zip.zip tree/large/text.log" \
  "zip -dq zip.zip tree/large/text.log && sync zip.zip"
time_side_by_side update "$runs" "$copies && touch tree/mixed/m00.txt" \
  "'$qh' u -mx=$level qh.zip tree" "zip -uqr -$level zip.zip tree" \
  "zip -uqr -$level zip.zip tree && sync zip.zip"
time_side_by_side native "$native_runs" 'rm -f qh.7z bsdtar.7z' \
  "'$qh' a -m0=LZMA -mx=5 qh.7z tree" \
  "bsdtar --format 7zip --options 7zip:compression=lzma1,7zip:compression-level=5 -cf bsdtar.7z tree"

python3 - $sizes <<'PY'
import json, sys
goals = {"create": 1.15, "delete": 2.0, "update": 2.0, "native": 1.05}
for name, goal in goals.items():
    ours, *peers = json.load(open(name + ".json"))["results"]
    for peer in peers:
        ratio = ours["mean"] / peer["mean"]
        synced = "sync" in peer["command"]
        tool = peer["command"].split("&& ")[-1 if name == "create" else 0]
        print("%-7s qh %7.3f s, %-11s %7.3f s: ratio %.2f%s" % (
            name, ours["mean"], tool.split()[0] +
            (" + sync" if synced else ""), peer["mean"], ratio,
            "" if synced else " (goal %.2f) %s" % (
                goal, "ok" if ratio <= goal else "ABOVE GOAL")))
ours_size, zip_size = int(sys.argv[1]), int(sys.argv[2])
size_ratio = ours_size / zip_size
print("size    qh.zip %d bytes, zip.zip %d bytes: ratio %.4f (goal 1.01) %s" % (
    ours_size, zip_size, size_ratio, "ok" if size_ratio <= 1.01 else "ABOVE GOAL"))
PY
