#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build folder and runs each for a few
# seconds from its seeds. Skips with a message where clang or its fuzzer runtime is missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FEXO_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FEXO_FUZZ_SECONDS:-6}"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed; skipping the fuzzers"
  exit 0
fi
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
    clang++ -x c++ -fsanitize=fuzzer - -o /dev/null >/dev/null 2>&1; then
  echo "fuzz: clang has no libFuzzer runtime (libclang-rt-dev); skipping the fuzzers"
  exit 0
fi

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

for pair in settings_reader_fuzzer:settings parse_version_fuzzer:version expand_path_fuzzer:expand; do
  target="${pair%%:*}"
  seeds="$root/fuzz/seeds/${pair#*:}"
  work="$build/corpus/$target"
  mkdir -p "$work"
  echo "fuzz: $target for ${seconds}s"
  "$build/$target" -max_total_time="$seconds" -max_len=4096 -timeout=5 -rss_limit_mb=2048 \
    -print_final_stats=0 -artifact_prefix="$build/" "$work" "$seeds" 2>"$build/$target.log" || {
    tail -n 40 "$build/$target.log"
    echo "fuzz: $target found a fault"
    exit 1
  }
done
# The picture readers start from the conformance suites in the shared corpus, when it is there.
corpus="$root/../shared/corpus"
declare -A picture_seeds=(
  [bmp_reader_fuzzer]="bmpsuite-2.8/g bmpsuite-2.8/q bmpsuite-2.8/b bmpsuite-2.8/x image-rs-image/tests/images/bmp/images"
  [icon_reader_fuzzer]="mozilla-ico-reftests/mozilla/ico-bmp-1bpp mozilla-ico-reftests/mozilla/ico-bmp-corrupted mozilla-ico-reftests/mozilla/cur rust-ico image-rs-image/tests/images/ico/images image-rs-image/tests/regression/ico faint-cursors-icons/tests/test-data"
  [pnm_reader_fuzzer]="image-rs-image/fuzz-afl/in/pnm image-rs-image/tests/images/pbm/images"
  [icns_reader_fuzzer]="rust-icns/icns icnsutil-format-support/fixtures"
  [png_reader_fuzzer]="pngsuite/png libpng-contrib/testpngs/crashers libpng-contrib/testpngs/badpal image-rs-image/tests/images/png/16bpc image-rs-image/tests/images/png/interlaced image-rs-image/tests/images/png/transparency"
  [jpeg_reader_fuzzer]="image-rs-jpeg-decoder/tests/reftest/images image-rs-jpeg-decoder/tests/crashtest image-rs-jpeg-decoder/fuzz-afl/in exif-orientation-examples"
)
# The engine's decode limit lowered to 256 MiB, so that a picture as large as it allows fits the
# fuzzers' memory ceiling and time.
export FEXO_DECODE_LIMIT_MIB=256
for target in bmp_reader_fuzzer icon_reader_fuzzer pnm_reader_fuzzer icns_reader_fuzzer \
    png_reader_fuzzer jpeg_reader_fuzzer; do
  work="$build/corpus/$target"
  mkdir -p "$work"
  seeds=()
  for folder in ${picture_seeds[$target]}; do
    [[ -d "$corpus/$folder" ]] && seeds+=("$corpus/$folder")
  done
  echo "fuzz: $target for ${seconds}s (${#seeds[@]} seed folders)"
  "$build/$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=0 -artifact_prefix="$build/" "$work" "${seeds[@]}" 2>"$build/$target.log" || {
    tail -n 40 "$build/$target.log"
    echo "fuzz: $target found a fault"
    exit 1
  }
done
echo "fuzz: all targets ran clean"
