#!/bin/sh
# Times qh l, t and x against bsdtar on 7z archives of the generated tree
# (about 200 MB), side by side with hyperfine: archives of LZMA2 folders
# of 16 MiB (written by bench/make_sevenzip.py, since bsdtar writes one
# folder) and bsdtar's own single-folder one. blocks.7z keeps the tree's
# files whole, so its three 45 MB files are folders of their own and the
# largest bounds the time; even.7z stores the files cut into 4 MiB pieces,
# for folders of one size. Prints each ratio to bsdtar and its goal: l no
# slower; t and x on many folders within 1 / (0.5 x min(cores, folders));
# a single folder no slower.
#   bench/sevenzip_commands_bench.sh [build folder]
set -eu
. "$(dirname "$0")/common.sh"
work=${BENCH_WORK:-/tmp/qh-sevenzip-commands-bench}
mkdir -p "$work"
cd "$work"
bench_tree tree
[ -f blocks.7z ] ||
  python3 "$here/make_sevenzip.py" tree blocks.7z 16 >blocks.folders
[ -f even.7z ] ||
  python3 "$here/make_sevenzip.py" tree even.7z 16 4 >even.folders
[ -f single.7z ] || bsdtar --format 7zip --options 7zip:compression=lzma2 \
  -cf single.7z -C tree .
cores=$(nproc)
echo "blocks.7z: $(du -m blocks.7z | cut -f1) MB packed in" \
  "$(cat blocks.folders) folders; even.7z: $(cat even.folders) folders;" \
  "single.7z: $(du -m single.7z | cut -f1) MB; $cores cores"

# hyperfine NAME CMD... : one run of both commands side by side.
time_side_by_side() {
  name=$1
  shift
  hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$name.json" \
    --prepare 'rm -rf out && mkdir out' "$@" >/dev/null
}

time_side_by_side single "'$qh' x single.7z -oout" \
  "bsdtar -xf single.7z -C out"
for archive in blocks even; do
  time_side_by_side "$archive-list" "'$qh' l $archive.7z" \
    "bsdtar -tvf $archive.7z"
  time_side_by_side "$archive-test" "'$qh' t $archive.7z" \
    "bsdtar -xOf $archive.7z >/dev/null"
  time_side_by_side "$archive-extract" "'$qh' x $archive.7z -oout" \
    "bsdtar -xf $archive.7z -C out"
done

CORES=$cores python3 - <<'PY'
import json
import os


def ratio(name):
    ours, peer = json.load(open(name + ".json"))["results"]
    return ours["mean"], peer["mean"], ours["mean"] / peer["mean"]


def show(name, goal):
    ours, peer, value = ratio(name)
    print("%-15s qh %.3f s, bsdtar %.3f s: ratio %.2f, goal %.2f %s" % (
        name, ours, peer, value, goal,
        "ok" if value <= goal else "ABOVE GOAL"))


show("single", 1.0)
for archive in ("blocks", "even"):
    folders = int(open(archive + ".folders").read())
    parallel = 1 / (0.5 * min(int(os.environ["CORES"]), folders))
    show(archive + "-list", 1.0)
    show(archive + "-test", parallel)
    show(archive + "-extract", parallel)
PY
