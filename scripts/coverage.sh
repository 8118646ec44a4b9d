#!/usr/bin/env bash
# Runs every test in a build with gcov line counts and prints the line coverage of each program
# folder: builds into build-coverage/ (or FEXO_BUILD_DIR) with -DFEXO_COVERAGE=ON and the
# arguments given (CI adds the sanitizers), clears the counts of earlier runs, runs ctest and
# reads the counts with gcovr. Tests, benchmarks, fuzz targets, tools and generated files are
# not counted. Low coverage is only reported; a failing build, test or gcovr fails the script.
#   scripts/coverage.sh [cmake options]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FEXO_BUILD_DIR:-$root/build-coverage}"
folders=(raster platform singleton skin installer setup engine handoff converter cli)

# Line counts name their sources by the folder they were compiled in: no cached objects.
FEXO_COMPILER_CACHE=0 FEXO_BUILD_DIR="$build" "$root/scripts/build.sh" -DFEXO_COVERAGE=ON "$@"
command -v gcovr >/dev/null || { echo "coverage: gcovr is not installed (scripts/deps.sh)"; exit 1; }

# Counts add up over runs: a count left from an earlier run would be reported as this one's.
find "$build" -name '*.gcda' -delete
(cd "$build" && ctest --output-on-failure -j"$(nproc)")

# Only sources below the program's folders: the build folder's moc and embedded-file sources fall
# outside them. Headers are reached through the build's include links; gcovr matches the filters
# on the real path but names the file by the link, so the table goes by the real path.
filters=()
for folder in "${folders[@]}"; do filters+=(--filter "$root/$folder/"); done
report="$build/coverage.json"
(cd "$root" && gcovr --root "$root" "${filters[@]}" -j "$(nproc)" --json "$report" "$build")

python3 - "$root" "$report" "${folders[@]}" <<'PY'
import json
import os
import sys

root, report, folders = sys.argv[1], sys.argv[2], sys.argv[3:]
# Per real file, per line that holds code: whether any test ran it. A header reached through
# several targets' include links is one file, its line run when any of them ran it.
ran = {}
for entry in json.load(open(report))["files"]:
    real = os.path.relpath(os.path.realpath(os.path.join(root, entry["file"])), root)
    lines = ran.setdefault(real, {})
    for line in entry["lines"]:
        if not line["gcovr/noncode"] and not line["gcovr/excluded"]:
            number = line["line_number"]
            lines[number] = lines.get(number, False) or line["count"] > 0

totals = {folder: [0, 0] for folder in folders}
for path, lines in ran.items():
    folder = path.split("/", 1)[0]
    if folder in totals:
        totals[folder][0] += len(lines)
        totals[folder][1] += sum(lines.values())


def row(name, total, covered):
    percent = f"{100.0 * covered / total:.1f}" if total else "-"
    print(f"{name:<12} {total:>7} {covered:>8} {percent:>8}")


print(f"{'folder':<12} {'lines':>7} {'covered':>8} {'percent':>8}")
for folder in folders:
    row(folder, *totals[folder])
row("all", sum(t[0] for t in totals.values()), sum(t[1] for t in totals.values()))
PY
