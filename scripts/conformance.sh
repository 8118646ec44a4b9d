#!/usr/bin/env bash
# The conformance measurement: converts every corpus picture that has a reference rendering and
# compares pixels (a table per suite, then every pair that is not identical); then converts the
# whole corpus twice with tovFeXo-cli into BMP, PNG and JPEG and checks that both runs wrote the
# same bytes and said the same. With --valgrind the CLI's first run goes under valgrind and any
# use of uninitialised memory fails the script.
#
#   scripts/conformance.sh [--corpus DIR] [--valgrind] [--no-build]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FEXO_BUILD_DIR:-$root/build}"
corpus="$root/../shared/corpus"
valgrind=0
build_first=1
while (($#)); do
  case "$1" in
    --corpus) corpus="$2"; shift 2 ;;
    --valgrind) valgrind=1; shift ;;
    --no-build) build_first=0; shift ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    *) echo "conformance: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [[ ! -d "$corpus" ]]; then
  echo "conformance: no picture corpus at $corpus; nothing measured"
  exit 0
fi
if ((build_first)); then
  [[ -f "$build/CMakeCache.txt" ]] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target fexo_conformance tovFeXo-cli >/dev/null
fi

echo "== Pixels against the reference renderings =="
QT_QPA_PLATFORM=offscreen "$build/fexo_conformance" --corpus "$corpus" 2>/dev/null

echo
echo "== Two runs over the whole corpus =="
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
for format in bmp png jpg; do
  for run in 1 2; do
    out="$work/$format-$run"
    mkdir -p "$out"
    cmd=("$build/tovFeXo-cli" --format "$format" --recursive -o "$out" "$corpus")
    if ((valgrind && run == 1)); then
      cmd=(valgrind --quiet --error-exitcode=99 --track-origins=yes --undef-value-errors=yes
           --log-file="$work/valgrind-$format.log" "${cmd[@]}" --jobs 2)
    fi
    rc=0
    "${cmd[@]}" >"$work/$format-$run.out" 2>"$work/$format-$run.err" || rc=$?
    if ((rc == 99)); then
      echo "valgrind found errors converting to $format:"
      head -n 60 "$work/valgrind-$format.log"
      status=1
    fi
  done
  files=$(find "$work/$format-1" -type f | wc -l)
  if diff -r -q "$work/$format-1" "$work/$format-2" >"$work/diff" &&
     diff -q <(sort "$work/$format-1.err" | sed "s#$work/$format-1#OUT#g") \
             <(sort "$work/$format-2.err" | sed "s#$work/$format-2#OUT#g") >/dev/null; then
    echo "$format: $files files, both runs byte-identical"
  else
    echo "$format: $(grep -c . "$work/diff" || true) of $files files differ between the two runs:"
    sed -e "s#^Files $work/$format-1/\([^ ]*\) and .*#  \1#" "$work/diff" | head -n 40
    status=1
  fi
done
exit $status
