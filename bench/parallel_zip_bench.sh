#!/bin/sh
# Times zip creation on every core against zip -r, side by side with
# hyperfine, on the generated tree of about 200 MB:
#   qh a -tzip -mx=6 on every core, held to 8 cores (when there are more)
#   and held to 2 (taskset)                      against zip -r -6
#   qh a -tzip of three small files              against zip
# and prints each ratio with the number of cores used. Goals: a speed-up
# over zip of at least 0.6 x the cores, sizes within 1% of zip's, and
# never slower than zip, on two cores or for three small files either.
# zip runs on one core however many it is given. qh flushes the new
# archive to disk before it renames it; zip does not, so zip followed by
# sync(1) of its archive is timed as well.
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

# The first N cores this process may run on, as taskset takes them.
first_cores() {
  python3 -c 'import os, sys
print(",".join(map(str, sorted(os.sched_getaffinity(0))[:int(sys.argv[1])])))' "$1"
}
cores=$(nproc)
held="2"
[ "$cores" -gt 8 ] && held="8 $held"

# Each command removes its own output, so that the archives stay for
# their sizes.
set -- "rm -f qh.zip && '$qh' a -tzip -mx=6 qh.zip tree"
for n in $held; do
  set -- "$@" "rm -f qh$n.zip && taskset -c $(first_cores "$n") '$qh' a -tzip -mx=6 qh$n.zip tree"
done
hyperfine --style basic --warmup 1 --runs "$runs" --export-json tree.json "$@" \
  "rm -f zip.zip && zip -qr -6 zip.zip tree" \
  "rm -f zip.zip && zip -qr -6 zip.zip tree && sync zip.zip" >/dev/null
sizes="$(stat -c %s qh.zip) $(stat -c %s zip.zip)"
# qh l of the small archive: what loading the library and its own
# libraries costs on every run, whatever the command.
hyperfine --style basic --warmup 3 --runs 30 --export-json few.json \
  "rm -f qh3.zip && '$qh' a -tzip -mx=6 qh3.zip few" \
  "rm -f zip3.zip && zip -qr -6 zip3.zip few" \
  "'$qh' l zip3.zip" >/dev/null 2>&1

python3 - "$cores" "$held" $sizes <<'PY'
import json, sys
cores = int(sys.argv[1])
used = [cores] + [int(n) for n in sys.argv[2].split()]
ours_size, zip_size = int(sys.argv[3]), int(sys.argv[4])
results = json.load(open("tree.json"))["results"]
zip_alone, zip_synced = results[-2]["mean"], results[-1]["mean"]
print("tree zip -r -6 %.3f s, with sync %.3f s" % (zip_alone, zip_synced))
for result, n in zip(results, used):
    ratio = result["mean"] / zip_alone
    goal = 1 / max(1.0, 0.6 * n)
    print("tree qh on %2d cores %.3f s: ratio %.3f, speed-up %.2f "
          "(goal ratio %.3f) %s" % (n, result["mean"], ratio, 1 / ratio, goal,
                                    "ok" if ratio <= goal else "ABOVE GOAL"))
ours, peer, floor = json.load(open("few.json"))["results"]
ratio = ours["mean"] / peer["mean"]
print("few  qh %.4f s, zip %.4f s: ratio %.2f (goal 1.0) %s; qh l alone "
      "takes %.4f s" % (ours["mean"], peer["mean"], ratio,
                         "ok" if ratio <= 1 else "ABOVE GOAL", floor["mean"]))
size_ratio = ours_size / zip_size
print("size qh.zip %d bytes, zip.zip %d bytes: ratio %.4f (goal 1.01) %s" % (
    ours_size, zip_size, size_ratio, "ok" if size_ratio <= 1.01 else "ABOVE GOAL"))
PY
