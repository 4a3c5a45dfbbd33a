#!/bin/sh
# Times the project's own 7z reader (through the test build's
# sevenzip_probe, which decodes every folder into files) against
# `bsdtar -xf` on 7z archives of the generated tree that bsdtar wrote, one
# per method, side by side with hyperfine; prints each ratio (goal: 1.10
# or less). The copy archive, a folder per file, is also decoded on every
# core.
#   bench/sevenzip_read_bench.sh [build folder]
set -eu
. "$(dirname "$0")/common.sh"
probe="$build/tests/archiver/formats/sevenzip/sevenzip_probe"
work=${BENCH_WORK:-/tmp/qh-sevenzip-read-bench}
mkdir -p "$work"
cd "$work"
bench_tree tree
for method in lzma2 lzma1 bzip2 deflate copy; do
  [ -f "$method.7z" ] || bsdtar --format 7zip --options \
    "7zip:compression=$method" -cf "$method.7z" -C tree .
  hyperfine --style basic --warmup 1 --runs "$runs" \
    --export-json "$method.json" --prepare 'rm -rf out && mkdir out' \
    "'$probe' -x out $method.7z" "bsdtar -xf $method.7z -C out" >/dev/null
done
hyperfine --style basic --warmup 1 --runs "$runs" --export-json parallel.json \
  --prepare 'rm -rf out && mkdir out' \
  "'$probe' -j $(nproc) -x out copy.7z" "bsdtar -xf copy.7z -C out" >/dev/null

python3 - <<'PY'
import json
for name in ("lzma2", "lzma1", "bzip2", "deflate", "copy", "parallel"):
    ours, peer = json.load(open(name + ".json"))["results"]
    ratio = ours["mean"] / peer["mean"]
    print("%-8s reader %.3f s, bsdtar %.3f s: ratio %.2f %s" % (
        name, ours["mean"], peer["mean"], ratio,
        "ok" if ratio <= 1.10 else "ABOVE GOAL"))
PY
