#!/bin/sh
# Fuzzes one target with libFuzzer and AddressSanitizer for a while, adding
# what it finds to a scratch corpus beside the committed one:
#   tests/archiver/fuzz/run_fuzzer.sh fuzz_archive 300
set -eu
target=${1:?fuzz_command_line, fuzz_archive, fuzz_sevenzip or fuzz_inflate}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
work=${FUZZ_WORK:-/tmp/qh-fuzz}
mkdir -p "$work/corpus-$target"
flags="-std=c++20 -g -O1 -fsanitize=address,undefined -I$top"
export LSAN_OPTIONS=suppressions=$here/lsan.supp
# Every target links the whole library but the libarchive module, which is
# built beside, sanitized too, where the target's run path finds it.
libraries="-lzip -lz -lisal -lbz2 -llzma -lzstd -lcrypto -lpthread"
module=$top/archiver/formats/libarchive
# The Deflate engine is ISA-L's, as in the default build.
core=$(find "$top/archiver" -name '*.cpp' ! -path "$top/archiver/api.cpp" \
  ! -path "$module/*" ! -name engine_zlib.cpp)
# shellcheck disable=SC2086
clang++ $flags -shared -fPIC -fvisibility=hidden \
  $(find "$module" -name '*.cpp' ! -name module_loader.cpp) $core \
  -larchive -llz4 $libraries -o "$work/lib7-zip32-libarchive.so"
# shellcheck disable=SC2086
clang++ $flags -fsanitize=fuzzer "$here/$target.cpp" $core \
  "$module/module_loader.cpp" $libraries -Wl,-rpath,"$work" -o "$work/$target"
"$work/$target" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=10 \
  "$work/corpus-$target" "$here/corpus/$target"
