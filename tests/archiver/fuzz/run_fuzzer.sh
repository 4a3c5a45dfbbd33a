#!/bin/sh
# Fuzzes one target with libFuzzer for a while, on the sanitize preset's
# build with QH_FUZZ (in its own folder), adding what it finds to a scratch
# corpus beside the committed one:
#   tests/archiver/fuzz/run_fuzzer.sh fuzz_archive 300
set -eu
target=${1:?fuzz_command_line, fuzz_archive, fuzz_sevenzip, fuzz_inflate or fuzz_deflate_parts}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
work=${FUZZ_WORK:-/tmp/qh-fuzz}
mkdir -p "$work/corpus-$target"
(cd "$top" && cmake --preset sanitize -B "$work/build" -DQH_FUZZ=ON >/dev/null)
cmake --build "$work/build" -j "$(nproc)" --target "$target"
export LSAN_OPTIONS=suppressions=$top/tests/lsan.supp
"$work/build/tests/archiver/fuzz/$target" -max_total_time="$seconds" \
  -rss_limit_mb=1024 -timeout=10 "$work/corpus-$target" "$here/corpus/$target"
