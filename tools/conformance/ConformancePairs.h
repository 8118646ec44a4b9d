// The pairs of the conformance measurement: a corpus picture and the reference rendering its suite
// ships, found by each suite's own naming.
#pragma once

#include <string>
#include <vector>

namespace fexo::conformance {

struct Pair {
  std::string suite;                    // the table row it counts in
  std::string source;                   // relative to the corpus folder
  std::vector<std::string> references;  // the first is the suite's main rendering; others are
                                        // the alternatives its notes allow
  // A damaged source: its references (if any) show one decoder's guess; without any, its suite
  // expects no picture at all.
  bool expectRefusal = false;
  bool lossySource = false;    // the reference is the picture before lossy coding: close at best
  bool greyReference = false;  // a monochrome coding of a colour reference: compare with its grey
};

// Every pair in the corpus folder, sorted by suite and source.
std::vector<Pair> FindPairs(const std::string& corpus);

}  // namespace fexo::conformance
