#!/bin/sh
# Times zip creation on every core against zip -r, side by side with
# hyperfine, on the generated tree of about 200 MB:
#   qh a -tzip -mx=6 (one thread per core)  against zip -r -6
#   the same held to two cores (taskset)     against zip -r -6 on them
#   qh a -tzip of three small files          against zip
# and prints the ratios with the number of cores used. Goals: a speed-up
# over zip of at least 0.6 x the cores, sizes within 1% of zip's, and
# never slower than zip, on two cores or for three small files either.
# qh flushes the new archive to disk before it renames it; zip does not,
# so zip followed by sync(1) of its archive is timed as well.
#   bench/parallel_zip_bench.sh [build folder]
set -eu
. "$(dirname "$0")/common.sh"
work=${BENCH_WORK:-/tmp/qh-parallel-bench}
mkdir -p "$work"
cd "$work"
bench_tree tree
mkdir -p few
for name in a b c; do
  [ -f "few/$name.txt" ] || head -c 3000 tree/small/d00/f0000.txt > "few/$name.txt"
done
cores=$(nproc)
two=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | sed 's/-.*//' | head -1)
two="$two,$((two + 1))"

time_side_by_side() {
  name=$1 count=$2
  shift 2
  hyperfine --style basic --warmup 1 --runs "$count" \
    --export-json "$name.json" "$@" >/dev/null
}

# Each command removes its own output, so that both stay for their sizes.
time_side_by_side all "$runs" \
  "rm -f qh.zip && '$qh' a -tzip -mx=6 qh.zip tree" \
  "rm -f zip.zip && zip -qr -6 zip.zip tree" \
  "rm -f zip.zip && zip -qr -6 zip.zip tree && sync zip.zip"
sizes="$(stat -c %s qh.zip) $(stat -c %s zip.zip)"
time_side_by_side two "$runs" \
  "rm -f qh2.zip && taskset -c $two '$qh' a -tzip -mx=6 qh2.zip tree" \
  "rm -f zip2.zip && taskset -c $two zip -qr -6 zip2.zip tree"
# qh l of the small archive: what loading the library and its own
# libraries costs on every run, whatever the command.
time_side_by_side few 30 \
  "rm -f qh3.zip && '$qh' a -tzip -mx=6 qh3.zip few" \
  "rm -f zip3.zip && zip -qr -6 zip3.zip few" \
  "'$qh' l zip3.zip"

python3 - "$cores" $sizes <<'PY'
import json, sys
cores = int(sys.argv[1])
ours_size, zip_size = int(sys.argv[2]), int(sys.argv[3])
for name, used in (("all", cores), ("two", 2), ("few", None)):
    ours, *peers = json.load(open(name + ".json"))["results"]
    if name == "few":
        print("few  qh l of the small archive %.3f s: the floor of any qh run"
              % peers.pop()["mean"])
    for peer in peers:
        ratio = ours["mean"] / peer["mean"]
        synced = "sync" in peer["command"]
        tool = "zip + sync" if synced else "zip"
        line = "%-4s qh %7.3f s, %-10s %7.3f s: ratio %.3f" % (
            name, ours["mean"], tool, peer["mean"], ratio)
        if synced:
            print(line)
            continue
        if used is None:
            print("%s (goal 1.0) %s" % (line, "ok" if ratio <= 1 else "ABOVE GOAL"))
            continue
        goal = 1 / max(1.0, 0.6 * used)
        print("%s, speed-up %.2f on %d cores (goal ratio %.3f) %s" % (
            line, 1 / ratio, used, goal, "ok" if ratio <= goal else "ABOVE GOAL"))
size_ratio = ours_size / zip_size
print("size qh.zip %d bytes, zip.zip %d bytes: ratio %.4f (goal 1.01) %s" % (
    ours_size, zip_size, size_ratio, "ok" if size_ratio <= 1.01 else "ABOVE GOAL"))
PY
