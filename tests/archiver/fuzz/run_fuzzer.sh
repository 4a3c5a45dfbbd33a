#!/bin/sh
# Fuzzes one target with libFuzzer and AddressSanitizer for a while, adding
# what it finds to a scratch corpus beside the committed one:
#   tests/archiver/fuzz/run_fuzzer.sh fuzz_archive 300
set -eu
target=${1:?fuzz_command_line, fuzz_archive or fuzz_sevenzip}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
work=${FUZZ_WORK:-/tmp/qh-fuzz}
mkdir -p "$work/corpus-$target"
# Every target links the whole library: the 7z writer's files need the rest.
sources=$(find "$top/archiver" -name '*.cpp' ! -path "$top/archiver/api.cpp")
libraries="-larchive -lzip -lz -llz4 -llzma -lbz2 -lcrypto -lpthread"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I"$top" \
  "$here/$target.cpp" $sources $libraries -o "$work/$target"
"$work/$target" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=10 \
  "$work/corpus-$target" "$here/corpus/$target"
