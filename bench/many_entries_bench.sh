#!/bin/sh
# Times qh on many tiny entries against its peers, side by side with
# hyperfine, and prints each median ratio with its goal. The trees are made
# here (bench/make_many.py): 1,000 folders of 100 tiny files (100,000
# entries) and of 1,000 (1,000,000 entries).
#   x of 100,000 entries   zip <= 0.7 x unzip, 7z <= 0.7 x bsdtar -xf;
#                          the default no slower than -mmt=1
#   t of 100,000 entries   zip <= 0.5 x unzip -t, 7z <= 0.5 x bsdtar -xOf
#   a -tzip of 100,000     the default no slower than -mmt=1
#   l of 1,000,000         <= 1.0 x unzip -l; peak <= 250 MB (zip, 7z),
#                          <= 20 MB (tar)
#   a -tzip of 1,000,000   <= 0.5 x zip -r -1; peak <= 300 MB
#   a -t7z of 1,000,000    <= 0.25 x bsdtar's 7z writer (LZMA2, level 5)
#   u of one changed file  <= 1.2 x zip -u (zip, and 7z with -ms=off)
#   l of a two-file zip    <= 1.5 x unzip -l
#   the usage text         <= 3 x /bin/true
# BENCH_MILLION=0 leaves out the 1,000,000-entry work (it needs about 10 GB
# of disk and 2.5 million inodes); BENCH_BIG_RUNS sets its runs (default 3).
#   bench/many_entries_bench.sh [build folder]
set -eu
. "$(dirname "$0")/common.sh"
work=${BENCH_WORK:-/tmp/qh-many-bench}
million=${BENCH_MILLION:-1}
big_runs=${BENCH_BIG_RUNS:-3}
mkdir -p "$work"
cd "$work"

# many_tree NAME ENTRIES: the tree, made once.
many_tree() {
  [ -d "$1" ] && return
  rm -rf "$1.new"
  python3 "$here/make_many.py" "$1.new" "$2"
  mv "$1.new" "$1"
}

# made FILE CMD: runs CMD (a shell command) to make FILE, once.
made() {
  [ -f "$1" ] && return
  sh -c "$2" >/dev/null
}

# side_by_side NAME RUNS CMD...: the commands in turn, each run in a fresh
# out/ and with a fresh copy of the archive to update (u.zip, u.7z).
side_by_side() {
  name=$1 count=$2
  shift 2
  hyperfine --style basic --warmup 1 --runs "$count" --export-json "$name.json" \
    --prepare "$prepare" "$@" >/dev/null
}

# quick NAME CMD...: commands of a few milliseconds, 30 runs each, started
# without a shell.
quick() {
  name=$1
  shift
  hyperfine -N --style basic --warmup 3 --runs 30 --export-json "$name.json" \
    "$@" >/dev/null
}

# peak NAME CMD: the peak resident memory of one run, in kB.
peak() {
  name=$1
  shift
  rm -rf out && mkdir out
  /usr/bin/time -f %M -o "$name.peak" "$@" >/dev/null
}

prepare='rm -rf out && mkdir out'
mkdir -p small
echo "a small file" > small/one.txt
echo "another one" > small/two.txt
made small.zip '(cd small && zip -q ../small.zip one.txt two.txt)'
quick list-small "'$qh' l small.zip" "unzip -l small.zip"
quick usage "'$qh'" "/bin/true"

many_tree t100k 100000
made m100k.zip 'zip -qr -1 m100k.zip t100k'
made m100k.7z 'bsdtar --format 7zip -cf m100k.7z t100k'
side_by_side x-zip "$runs" "'$qh' x m100k.zip -oout" \
  "'$qh' x -mmt=1 m100k.zip -oout" "unzip -q m100k.zip -d out"
side_by_side x-7z "$runs" "'$qh' x m100k.7z -oout" \
  "'$qh' x -mmt=1 m100k.7z -oout" "bsdtar -xf m100k.7z -C out"
side_by_side t-zip "$runs" "'$qh' t m100k.zip" "'$qh' t -mmt=1 m100k.zip" \
  "unzip -t m100k.zip"
side_by_side t-7z "$runs" "'$qh' t m100k.7z" "'$qh' t -mmt=1 m100k.7z" \
  "bsdtar -xOf m100k.7z >/dev/null"
side_by_side a-zip-100k "$runs" "'$qh' a -tzip -mx=1 out/a.zip t100k" \
  "'$qh' a -tzip -mx=1 -mmt=1 out/a.zip t100k" \
  "zip -qr -1 out/a.zip t100k"
peak x-zip "$qh" x m100k.zip -oout
peak x-7z "$qh" x m100k.7z -oout

if [ "$million" != 0 ]; then
  many_tree t1m 1000000
  made m1m.zip 'zip -qr -1 m1m.zip t1m'
  made m1m.tar 'tar -cf m1m.tar t1m'
  made m1m.7z "'$qh' a -t7z -ms=off m1m.7z t1m"
  side_by_side l-1m "$big_runs" "'$qh' l m1m.zip" "'$qh' l m1m.7z" \
    "'$qh' l m1m.tar" "unzip -l m1m.zip"
  peak l-zip "$qh" l m1m.zip
  peak l-7z "$qh" l m1m.7z
  peak l-tar "$qh" l m1m.tar
  side_by_side a-zip-1m "$big_runs" "'$qh' a -tzip -mx=1 out/a.zip t1m" \
    "zip -qr -1 out/a.zip t1m"
  peak a-zip "$qh" a -tzip -mx=1 out/a.zip t1m
  side_by_side a-7z-1m "$big_runs" "'$qh' a -t7z out/a.7z t1m" \
    "bsdtar --format 7zip --options 7zip:compression=lzma2,7zip:compression-level=5 -cf out/a.7z t1m"
  prepare='cp m1m.zip u.zip && cp m1m.7z u.7z && sync && touch t1m/d500/f0500.txt'
  side_by_side u-1m "$big_runs" "'$qh' u -mx=1 u.zip t1m" \
    "'$qh' u -ms=off u.7z t1m" "zip -qur -1 u.zip t1m" \
    "zip -qur -1 u.zip t1m && sync u.zip"
  rm -f u.zip u.7z
fi
rm -rf out

python3 - "$million" <<'PY'
import json, os, sys
million = sys.argv[1] != "0"


def medians(name):
    return [r["median"] for r in json.load(open(name + ".json"))["results"]]


def row(work, ours, peer, goal, peer_name):
    ratio = ours / peer
    print("%-34s qh %8.4f s  %-14s %8.4f s  ratio %5.2f  goal %4.2f  %s" % (
        work, ours, peer_name, peer, ratio, goal,
        "ok" if ratio <= goal else "ABOVE GOAL"))


def peak(name, goal_mb):
    mb = int(open(name + ".peak").read().split()[-1]) / 1024
    goal = "goal %d MB  %s" % (goal_mb, "ok" if mb <= goal_mb else "ABOVE GOAL") \
        if goal_mb else ""
    print("%-34s peak %6.1f MB  %s" % ("peak of " + name, mb, goal))


qh, peer = medians("list-small")
row("l of a two-file zip", qh, peer, 1.5, "unzip -l")
qh, peer = medians("usage")
row("the usage text", qh, peer, 3.0, "/bin/true")
for work, peer_name, goal in (("x-zip", "unzip", 0.7), ("x-7z", "bsdtar -xf", 0.7),
                              ("t-zip", "unzip -t", 0.5), ("t-7z", "bsdtar -xOf", 0.5),
                              ("a-zip-100k", "zip -r -1", None)):
    default, one, peer = medians(work)
    if goal is not None:
        row(work + " of 100,000", default, peer, goal, peer_name)
        row(work + " of 100,000 on one thread", one, peer, goal, peer_name)
    else:
        print("%-34s qh %8.4f s, on one thread %8.4f s, %s %8.4f s" % (
            work + " of 100,000", default, one, peer_name, peer))
    row(work + " of 100,000, default / -mmt=1", default, one, 1.0, "-mmt=1")
peak("x-zip", 0)
peak("x-7z", 0)
if million:
    zip_l, sevenzip_l, tar_l, unzip_l = medians("l-1m")
    row("l of 1,000,000, zip", zip_l, unzip_l, 1.0, "unzip -l")
    row("l of 1,000,000, 7z -ms=off", sevenzip_l, unzip_l, 1.0, "unzip -l")
    row("l of 1,000,000, tar", tar_l, unzip_l, 1.0, "unzip -l")
    peak("l-zip", 250)
    peak("l-7z", 250)
    peak("l-tar", 20)
    qh, peer = medians("a-zip-1m")
    row("a -tzip -mx=1 of 1,000,000", qh, peer, 0.5, "zip -r -1")
    peak("a-zip", 300)
    qh, peer = medians("a-7z-1m")
    row("a -t7z of 1,000,000", qh, peer, 0.25, "bsdtar 7z")
    u_zip, u_7z, zip_u, zip_u_sync = medians("u-1m")
    row("u of one file in 1,000,000, zip", u_zip, zip_u, 1.2, "zip -u")
    row("u of one file in 1,000,000, 7z", u_7z, zip_u, 1.2, "zip -u")
    print("(zip -u followed by sync of its archive: %.4f s)" % zip_u_sync)
PY
