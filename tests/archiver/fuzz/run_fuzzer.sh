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
if [ "$target" = fuzz_sevenzip ]; then
  # The reader's sources: the writer's need the rest of the library.
  sources=$(ls "$top"/archiver/formats/sevenzip/*.cpp | grep -v -E \
    '/(aes_encoder|archive_builder|folder_encoder|folder_input|header_encoder|header_writer|old_archive|old_entries|sevenzip_writer|solid_plan|spill_buffer|stream_encoder|write_settings)\.cpp$')
  libraries="-llzma -lbz2 -lcrypto -lz"
else
  sources=$(find "$top/archiver" -name '*.cpp' ! -path "$top/archiver/api.cpp")
  libraries="-larchive -lz -llz4 -llzma -lbz2 -lcrypto"
fi
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I"$top" \
  "$here/$target.cpp" $sources $libraries -o "$work/$target"
"$work/$target" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=10 \
  "$work/corpus-$target" "$here/corpus/$target"
