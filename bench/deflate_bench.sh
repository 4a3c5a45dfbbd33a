#!/bin/sh
# Times the Deflate, gzip and xz readers against Info-ZIP unzip and bsdtar,
# side by side with hyperfine, and prints each ratio with its goal:
#   t of a zip of one 256 MiB Deflate entry  at most 0.35 x unzip -tq
#   x of the same zip                        at most 0.35 x bsdtar -xf
#   x of the tree as a tar.gz (gzip -6)      at most 0.4 x bsdtar -xf
#   x of the tree as a tar.xz (xz -T0 -1)    at most 0.25 x bsdtar -xf
#   t of the tar.gz and the tar.xz            no slower than bsdtar -xOf
#   t of a Deflate64 zip (the tests' encoder) no slower than unzip -tq
#   t of the entry as a single .gz and .xz   no slower than gzip -t, xz -T0 -t
#   t and x of the zip with the entry decoded in parts (off by default,
#   turned on with QH_TEST_DEFLATE_PART, 512 KiB parts), at most 0.1 x
#   unzip -tq and 0.15 x bsdtar -xf
# The entry is the generated tree's files joined (text, random data and
# zeros), cut at 256 MiB.
#   bench/deflate_bench.sh [build folder]
set -eu
. "$(dirname "$0")/common.sh"
work=${BENCH_WORK:-/tmp/qh-deflate-bench}
mkdir -p "$work"
cd "$work"
bench_tree tree
if [ ! -f one.zip ]; then
  find tree -type f | sort | xargs cat | head -c 268435456 > big.bin
  zip -q one.zip big.bin
fi
[ -f tree.tar.gz ] || tar -cf - tree | gzip -6 > tree.tar.gz
[ -f tree.tar.xz ] || tar -cf - tree | xz -T0 -1 > tree.tar.xz
[ -f big.bin.gz ] || gzip -6 -c big.bin > big.bin.gz
[ -f big.bin.xz ] || xz -T0 -1 -c big.bin > big.bin.xz
if [ ! -f d64.zip ]; then
  head -c 16777216 big.bin > d64.bin
  PYTHONPATH="$here/../tests/archiver/e2e" python3 -c '
import zip_fixtures
zip_fixtures.write_with_method("d64.zip",
                               [("d64.bin", 9, open("d64.bin", "rb").read())])'
fi
echo "$(nproc) cores; one.zip $(du -m one.zip | cut -f1) MB," \
  "tree.tar.gz $(du -m tree.tar.gz | cut -f1) MB," \
  "tree.tar.xz $(du -m tree.tar.xz | cut -f1) MB"

time_side_by_side() {
  name=$1
  shift
  hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$name.json" \
    --prepare 'rm -rf out && mkdir out' "$@" >/dev/null
}

time_side_by_side zip-t "'$qh' t one.zip" "unzip -tq one.zip"
time_side_by_side zip-x "'$qh' x one.zip -oout" "bsdtar -xf one.zip -C out"
parts="env QH_TEST_DEFLATE_PART=524288 '$qh'"
time_side_by_side zip-t-parts "$parts t one.zip" "unzip -tq one.zip"
time_side_by_side zip-x-parts "$parts x one.zip -oout" "bsdtar -xf one.zip -C out"
time_side_by_side tar-gz-x "'$qh' x tree.tar.gz -oout" \
  "bsdtar -xf tree.tar.gz -C out"
time_side_by_side tar-xz-x "'$qh' x tree.tar.xz -oout" \
  "bsdtar -xf tree.tar.xz -C out"
time_side_by_side tar-gz-t "'$qh' t tree.tar.gz" \
  "bsdtar -xOf tree.tar.gz >/dev/null"
time_side_by_side tar-xz-t "'$qh' t tree.tar.xz" \
  "bsdtar -xOf tree.tar.xz >/dev/null"
time_side_by_side deflate64-t "'$qh' t d64.zip" "unzip -tq d64.zip"
time_side_by_side gz-t "'$qh' t big.bin.gz" "gzip -t big.bin.gz"
time_side_by_side xz-t "'$qh' t big.bin.xz" "xz -T0 -t big.bin.xz"

python3 - <<'PY'
import json
goals = {"zip-t": 0.35, "zip-x": 0.35, "zip-t-parts": 0.1,
         "zip-x-parts": 0.15, "tar-gz-x": 0.4, "tar-xz-x": 0.25,
         "tar-gz-t": 1.0, "tar-xz-t": 1.0, "deflate64-t": 1.0, "gz-t": 1.0,
         "xz-t": 1.0}
for name, goal in goals.items():
    ours, peer = json.load(open(name + ".json"))["results"]
    ratio = ours["median"] / peer["median"]
    print("%-12s qh %.3f s, %s %.3f s: ratio %.2f, goal %.2f %s" % (
        name, ours["median"], peer["command"].split()[0], peer["median"],
        ratio, goal, "ok" if ratio <= goal else "ABOVE GOAL"))
PY
