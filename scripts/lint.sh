#!/usr/bin/env bash
# Format and lint check of the project's own sources:
#   clang-format --dry-run -Werror against .clang-format, and clang-tidy with the .clang-tidy set
#   over the compile commands of a build folder (build/, or FEXO_BUILD_DIR; configured when
#   missing). Prints each finding and a count of each; exits 1 when either found something.
#   scripts/lint.sh [format|tidy]   runs one of the two only
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FEXO_BUILD_DIR:-$root/build}"
what="${1:-all}"
cd "$root"

mapfile -t sources < <(git ls-files -- '*.cpp' '*.h' ':!:build*')
status=0

if [[ "$what" == all || "$what" == format ]]; then
  format_log="$(mktemp)"
  clang-format --dry-run -Werror "${sources[@]}" 2>"$format_log" || true
  count="$(grep -c 'error:' "$format_log" || true)"
  files="$( (grep -E ': error:' "$format_log" || true) | cut -d: -f1 | sort -u | wc -l)"
  cat "$format_log"
  echo "lint: clang-format: $count place(s) in $files file(s) differ from .clang-format"
  rm -f "$format_log"
  ((count == 0)) || status=1
fi

if [[ "$what" == all || "$what" == tidy ]]; then
  if [[ ! -f "$build/compile_commands.json" ]]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  # Moc output and the embedded-file tables are generated; only the project's own files count.
  mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep -E '\.cpp$')
  tidy_log="$(mktemp)"
  printf '%s\n' "${units[@]}" |
    xargs -P "$(nproc)" -n 8 clang-tidy -p "$build" --quiet 2>/dev/null >"$tidy_log" || true
  # One finding is reported once, however many files include its header.
  grep -E '^[^ ].*: (warning|error): ' "$tidy_log" | sort -u >"$tidy_log.findings" || true
  cat "$tidy_log.findings"
  count="$(wc -l <"$tidy_log.findings")"
  echo "lint: clang-tidy: $count finding(s)"
  sed -nE 's/.*\[([a-z0-9.,-]+)\]$/\1/p' "$tidy_log.findings" | sort | uniq -c | sort -rn
  rm -f "$tidy_log" "$tidy_log.findings"
  ((count == 0)) || status=1
fi
exit "$status"
