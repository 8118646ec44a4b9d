#!/usr/bin/env bash
# Holds every `#include "<folder>/..."` of the sources against the layers: arrows point one way,
# downwards, from the front ends to the setup wizard, the engine, hand-off, installer core and
# skin, and on to the raster library and the platform layer; the folders below Qt include no Qt
# header (`#include <Q...>`). Prints each include that points the wrong way and a count of the
# arrows between folders; exits 1 when any include breaks the layers. Needs no build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# What each folder may include besides itself. The installer core is plain C++ below the skin;
# the setup wizard draws it with the skin, and the converter's start-up gate opens the wizard;
# the command line has no window, so neither skin nor wizard. Tests, benchmarks, fuzz targets and
# tools sit above all of the program; a test folder shares helpers with other test folders only
# through tests/support.
program="raster platform singleton skin resources installer setup engine handoff converter cli"
rules="
raster:
platform:
singleton:
skin: raster platform singleton
resources: platform
installer: resources singleton raster platform
setup: skin installer resources singleton raster platform
engine: raster platform singleton
handoff: raster platform singleton
converter: setup engine handoff installer skin resources singleton raster platform
cli: engine handoff installer resources singleton raster platform
tools: $program
bench: $program tests/support
fuzz: $program
tests/*: $program tests/support
"
# The folders that hold no Qt at all: standard library and the system only.
without_qt="raster platform singleton installer"

git ls-files -- '*.h' '*.cpp' '*.h.in' '*.cpp.in' |
  xargs grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]+("[^"/]+/|<Q)' /dev/null |
  awk -v rules="$rules" -v program="$program" -v without_qt="$without_qt" '
    # The layer of a path: its top folder, or tests/<folder> for the tests.
    function layer(path,   parts, n) {
      n = split(path, parts, "/")
      if (parts[1] == "tests" && n > 2) return "tests/" parts[2]
      return parts[1]
    }
    function may(from, to,   key) {
      if (from == to) return 1
      key = from ~ /^tests\// ? "tests/*" : from
      return (key in allow) && index(" " allow[key] " ", " " to " ") > 0
    }
    BEGIN {
      n = split(rules, lines, "\n")
      for (i = 1; i <= n; i++) {
        if (lines[i] == "") continue
        c = index(lines[i], ":")
        allow[substr(lines[i], 1, c - 1)] = substr(lines[i], c + 1)
      }
      split(program " tools bench fuzz tests", names, " ")
      for (i in names) known[names[i]] = 1
      split(without_qt, names, " ")
      for (i in names) noqt[names[i]] = 1
    }
    {
      c1 = index($0, ":"); file = substr($0, 1, c1 - 1)
      rest = substr($0, c1 + 1); c2 = index(rest, ":"); line = substr(rest, 1, c2 - 1)
      if (rest ~ /include[[:space:]]*</) {
        header = rest; sub(/^[^<]*</, "", header); sub(/>.*$/, "", header)
        if (layer(file) in noqt) {
          printf "%s:%s: %s includes <%s> (%s holds no Qt)\n", file, line, layer(file), header,
                 layer(file)
          wrong++
        }
        next
      }
      target = rest; sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
      split(target, parts, "/")
      if (!(parts[1] in known)) next
      from = layer(file); to = layer(target)
      if (!may(from, to)) {
        printf "%s:%s: %s includes %s (%s is not below %s)\n", file, line, from, target, to, from
        wrong++
      } else if (from != to) {
        arrows[from " -> " to]++
      }
    }
    END {
      print "layers: arrows between folders (includes counted)"
      for (a in arrows) printf "  %-32s %4d\n", a, arrows[a] | "sort"
      close("sort")
      if (wrong) { print "layers: " wrong " include(s) point the wrong way"; exit 1 }
      print "layers: every include points downwards"
    }'
