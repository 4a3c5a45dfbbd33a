#!/bin/sh
# Times the 7z writer against libarchive's, side by side with hyperfine,
# on the generated tree of about 200 MB:
#   qh a -t7z (level 5) and -mx=1            against bsdtar --format 7zip
#                                            at the same LZMA level
#   qh d of one file from an -ms=off archive against zip -d + sync
# and prints each ratio with its goal: a speed-up over bsdtar of at least
# 0.5 x min(cores, LZMA2 pieces), sizes at most 1.03 x bsdtar's, d at most
# 1.3 x zip -d + sync, and the same bytes for -mmt=1 and every core.
# qh flushes the new archive to disk before it renames it, so zip -d is
# followed by sync(1) of its archive.
#   bench/sevenzip_write_bench.sh [build folder]
set -eu
. "$(dirname "$0")/common.sh"
work=${BENCH_WORK:-/tmp/qh-sevenzip-bench}
mkdir -p "$work"
cd "$work"
bench_tree tree
victim=$(find tree -type f -name '*.txt' | sort | head -1)
cores=$(nproc)

# Each command removes its own output, so that the archives stay for
# their sizes.
hyperfine --style basic --warmup 1 --runs "$runs" --export-json add.json \
  "rm -f qh5.7z && '$qh' a -t7z qh5.7z tree" \
  "rm -f bt5.7z && bsdtar --format 7zip --options 7zip:compression=lzma1,7zip:compression-level=5 -cf bt5.7z tree" \
  "rm -f qh1.7z && '$qh' a -t7z -mx=1 qh1.7z tree" \
  "rm -f bt1.7z && bsdtar --format 7zip --options 7zip:compression=lzma1,7zip:compression-level=1 -cf bt1.7z tree" \
  >/dev/null
rm -f one.7z && "$qh" a -t7z -mmt=1 one.7z tree >/dev/null
same=$(cmp -s one.7z qh5.7z && echo yes || echo no)

rm -f off.7z && "$qh" a -t7z -ms=off off.7z tree >/dev/null
rm -f off.zip && zip -qr -6 off.zip tree
hyperfine --style basic --warmup 1 --runs "$runs" --export-json d.json \
  --prepare "cp off.7z d.7z && cp off.zip d.zip && sync" \
  "'$qh' d d.7z '$victim'" \
  "zip -qd d.zip '$victim' && sync d.zip" >/dev/null

python3 - "$cores" "$same" $(stat -c %s qh5.7z bt5.7z qh1.7z bt1.7z) <<'PY'
import json, math, sys
cores, same = int(sys.argv[1]), sys.argv[2]
sizes = [int(s) for s in sys.argv[3:7]]
tree_bytes = 200 << 20
add = json.load(open("add.json"))["results"]
for level, (ours, peer, ours_size, peer_size, dictionary) in (
        ("5", (add[0], add[1], sizes[0], sizes[1], 8 << 20)),
        ("1", (add[2], add[3], sizes[2], sizes[3], 1 << 20))):
    # As archiver/formats/sevenzip/write/lzma2_pieces.h cuts a
    # folder without long repeats (the generated tree): a thirty-second,
    # at least 1 MiB, at most twice the dictionary.
    piece = min(max(-(-tree_bytes // 32), 1 << 20), max(2 * dictionary, 1 << 20))
    pieces = math.ceil(tree_bytes / piece)
    speedup = peer["mean"] / ours["mean"]
    goal = 0.5 * min(cores, pieces)
    print("a -mx=%s: %.2f s against bsdtar %.2f s, speed-up %.2f (goal >= %.2f)"
          " %s" % (level, ours["mean"], peer["mean"], speedup, goal,
                   "ok" if speedup >= goal else "MISSED"))
    ratio = ours_size / peer_size
    print("a -mx=%s: size %d against %d, ratio %.3f (goal <= 1.03) %s"
          % (level, ours_size, peer_size, ratio, "ok" if ratio <= 1.03 else "MISSED"))
d = json.load(open("d.json"))["results"]
ratio = d[0]["mean"] / d[1]["mean"]
print("d -ms=off: %.3f s against zip -d + sync %.3f s, ratio %.2f (goal <= 1.3) %s"
      % (d[0]["mean"], d[1]["mean"], ratio, "ok" if ratio <= 1.3 else "MISSED"))
print("same bytes for -mmt=1 and every core: %s" % same)
PY
