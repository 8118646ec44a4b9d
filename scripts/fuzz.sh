#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (the program's libraries instrumented) in
# build-fuzz/ and runs each for a few seconds, seeded from fuzz/seeds/, the crash inputs kept in
# tests/fuzz-regressions/ and its folders of the shared corpus. Skips with a message
# where clang or its fuzzer runtime is missing.
#   FEXO_FUZZ_SECONDS  seconds per target (default 4)
#   FEXO_FUZZ_TARGETS  a regular expression choosing targets by name (default: all)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FEXO_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FEXO_FUZZ_SECONDS:-4}"
only="${FEXO_FUZZ_TARGETS:-.}"
corpus="$root/../shared/corpus"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed; skipping the fuzzers"
  exit 0
fi
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
    clang++ -x c++ -fsanitize=fuzzer - -o /dev/null >/dev/null 2>&1; then
  echo "fuzz: clang has no libFuzzer runtime (libclang-rt-dev); skipping the fuzzers"
  exit 0
fi

source "$root/scripts/compiler-cache.sh"
cmake -S "$root" -B "$build" "${compiler_cache[@]}" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFEXO_FUZZ=ON -DFEXO_BUILD_TESTS=OFF -DFEXO_BUILD_BENCH=OFF >/dev/null
mapfile -t lines < <(grep -E "^($only)" "$build/fuzzers.txt" || true)
targets=()
for line in "${lines[@]}"; do targets+=("${line%% *}"); done
if ((${#targets[@]} == 0)); then
  echo "fuzz: no target matches \"$only\""
  exit 1
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >"$build/build.log" 2>&1 || {
  tail -n 40 "$build/build.log"
  echo "fuzz: the build failed"
  exit 1
}

# The engine's decode limit lowered to 256 MiB, so that a picture as large as it allows fits the
# fuzzers' memory ceiling and time.
export FEXO_DECODE_LIMIT_MIB=256

# Leaks of the libraries the readers call, not of this program, are not reported.
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
for line in "${lines[@]}"; do
  read -r target max_len seeds regressions folders <<<"$line"
  work="$build/corpus/$target"
  crashes="$build/crashes/$target"
  mkdir -p "$work" "$crashes"
  sources=("$work")
  for dir in "$seeds" "$regressions"; do
    [[ -d "$dir" ]] && sources+=("$dir")
  done
  # The target's folders of the shared corpus, those that are there.
  if [[ -n "${folders:-}" ]]; then
    IFS=, read -r -a names <<<"$folders"
    for folder in "${names[@]}"; do
      [[ -d "$corpus/$folder" ]] && sources+=("$corpus/$folder")
    done
  fi
  log="$build/$target.log"
  if ! "$build/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$crashes/" "${sources[@]}" \
      >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz: $target found a fault; the input is in $crashes/"
    echo "fuzz: keep it as tests/fuzz-regressions/${target%_fuzzer}/<what it shows> once fixed"
    exit 1
  fi
  runs="$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$log")"
  rate="$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+)/\1/p' "$log")"
  printf 'fuzz: %-30s %9s runs %7s exec/s  clean\n' "$target" "${runs:-?}" "${rate:-?}"
done
echo "fuzz: all targets ran clean"
