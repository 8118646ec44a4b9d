#!/usr/bin/env bash
# Holds every `#include "<folder>/..."` of the sources against the layers: arrows point one way,
# downwards, from the front ends to the engine, hand-off, installer and skin, and on to the
# raster library and the platform layer. Prints each include that points the wrong way and a
# count of the arrows between folders; exits 1 when any include breaks the layers. Needs no build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# What each folder may include besides itself. Tests, benchmarks, fuzz targets and tools sit
# above all of the program; a test folder shares helpers with other test folders only through
# tests/support.
program="raster platform singleton skin resources installer engine handoff converter cli"
rules="
raster:
platform:
singleton:
skin: raster platform singleton
resources: platform
installer: skin resources singleton raster platform
engine: raster platform singleton
handoff: raster platform singleton
converter: engine handoff installer skin resources singleton raster platform
cli: engine handoff installer resources singleton raster platform
tools: $program
bench: $program tests/support
fuzz: $program
tests/*: $program tests/support
"

git ls-files -- '*.h' '*.cpp' '*.h.in' '*.cpp.in' |
  xargs grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"/]+/' /dev/null |
  awk -v rules="$rules" -v program="$program" '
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
    }
    {
      c1 = index($0, ":"); file = substr($0, 1, c1 - 1)
      rest = substr($0, c1 + 1); c2 = index(rest, ":"); line = substr(rest, 1, c2 - 1)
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
