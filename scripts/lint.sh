#!/usr/bin/env bash
# Format and lint check of the project's own sources:
#   clang-format --dry-run -Werror against .clang-format, and clang-tidy with the .clang-tidy set
#   over the compile commands of a build folder (build/, or FEXO_BUILD_DIR; configured when
#   missing). Prints each finding and a count of each; exits 1 when either found something.
#   scripts/lint.sh [format|tidy]   runs one of the two only
#   scripts/lint.sh program          clang-tidy over the program's own folders only (not tests/,
#                                    bench/, fuzz/, tools/): the check CI runs, in half the time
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

if [[ "$what" == all || "$what" == tidy || "$what" == program ]]; then
  command -v clang-tidy >/dev/null || { echo "lint: clang-tidy is not installed (scripts/deps.sh)"; exit 1; }
  if [[ ! -f "$build/compile_commands.json" ]]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  # clang-tidy runs every compile command a file has, and the fuzz replay driver is built into
  # each replay program: one command per file is enough. Moc output and the embedded-file tables
  # are generated and have none of the project's own code.
  work="$(mktemp -d)"
  awk '
    /^\{/ { entry = $0; file = ""; next }
    /^  "file": / { file = $0 }
    /^\}/ { if (!(file in seen)) { seen[file]; printf "%s%s\n}", (n++ ? ",\n" : "[\n"), entry }; entry = ""; next }
    entry != "" { entry = entry "\n" $0 }
    END { print "\n]" }
  ' "$build/compile_commands.json" >"$work/compile_commands.json"
  sed -nE 's/^  "file": "(.*)",?$/\1/p' "$work/compile_commands.json" | sort -u >"$work/compiled"
  printf '%s\n' "${sources[@]}" | grep -E '\.cpp$' | sed "s|^|$root/|" | sort -u >"$work/tracked"
  comm -12 "$work/compiled" "$work/tracked" >"$work/units"
  if [[ "$what" == program ]]; then
    grep -vE "^$root/(tests|bench|fuzz|tools)/" "$work/units" >"$work/program" || true
    mv "$work/program" "$work/units"
  fi
  # One file per clang-tidy keeps both cores busy to the end; the test files (gtest and widgets)
  # are the slowest, so they go first.
  { grep '/tests/' "$work/units" || true; grep -v '/tests/' "$work/units" || true; } >"$work/order"
  tidy_status=0
  xargs -P "$(nproc)" -n 1 clang-tidy -p "$work" --quiet <"$work/order" \
    >"$work/log" 2>"$work/stderr" || tidy_status=$?
  # One finding is reported once, however many files include its header.
  grep -E '^[^ ].*: (warning|error): ' "$work/log" | sort -u >"$work/findings" || true
  cat "$work/findings"
  count="$(wc -l <"$work/findings")"
  echo "lint: clang-tidy: $count finding(s) in $(wc -l <"$work/units") file(s)"
  sed -nE 's/.*\[([a-z0-9.,-]+)\]$/\1/p' "$work/findings" | sort | uniq -c | sort -rn
  # Exit 1 of a clang-tidy is a file that did not compile (its errors are among the findings);
  # anything else is clang-tidy itself failing, which must not pass as a clean tree.
  if ((tidy_status != 0 && tidy_status != 123)); then
    grep -vE '^[0-9]+ (warning|error)s? generated\.$|^Suppressed |^Use -header-filter|^Use -system-headers' \
      "$work/stderr" | tail -20 || true
    echo "lint: clang-tidy failed (xargs status $tidy_status)"
    status=1
  fi
  rm -rf "$work"
  ((count == 0)) || status=1
fi
exit "$status"
