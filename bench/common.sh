# Sourced by the benchmarks, with the build folder as $1 (default: build/
# beside bench/): sets here, qh and runs (BENCH_RUNS, default 5), and
# gives bench_tree, which makes the generated tree of about 200 MB in a
# folder once (bench_tree FOLDER SCALE: that tree scaled, see make_tree.py).
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
qh="$build/qh"
runs=${BENCH_RUNS:-5}

bench_tree() {
  [ -d "$1" ] && return
  rm -rf "$1.new"
  mkdir "$1.new"
  python3 "$here/make_tree.py" "$1.new" ${2:-1}
  mv "$1.new" "$1"
}
