// Progress bar, printable names, summary and exit code of the batch converter.
#include <gtest/gtest.h>

#include "cli/ProgressReport.h"

namespace fexo::cli {
namespace {

TEST(ProgressReport, BarFitsTheTerminal) {
  struct Case {
    std::size_t done, total;
    int columns;
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {0, 4, 80, "", "[..............................]  0/4"},
      {2, 4, 80, "a.png", "[###############...............]  2/4  a.png"},
      {4, 4, 80, "b.png", "[##############################]  4/4  b.png"},
      // Narrow: the bar shrinks, the name is cut to leave the last column free.
      {1, 2, 30, "long-name.png", "[#####......]  1/2  long-name"},
      {1, 2, 20, "x.png", "[#####.....]  1/2"},
      // Control characters in a name never reach the terminal.
      {1, 1, 80, "a\x1b[2Jb\n.png", "[##############################]  1/1  a?[2Jb?.png"},
      // A name is cut between characters, never inside one.
      {1, 1, 22, "\xc3\xa9\xc3\xa9\xc3\xa9", "[##########]  1/1  \xc3\xa9\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(ProgressBarLine(c.done, c.total, c.columns, c.name), c.expected);
  }
}

TEST(ProgressReport, SummaryAndExitCode) {
  struct Case {
    RunTotals totals;
    std::size_t problems;
    const char* summary;
    int code;
  };
  const Case cases[] = {
      {{3, 0, 0}, 0, "Converted 3 of 3 files, 0 failed.", kExitConverted},
      {{1, 0, 0}, 0, "Converted 1 of 1 file, 0 failed.", kExitConverted},
      {{2, 1, 0}, 0, "Converted 2 of 3 files, 1 failed.", kExitSomeFailed},
      {{2, 0, 0}, 1, "Converted 2 of 3 files, 1 failed.", kExitSomeFailed},
      {{1, 0, 4},
       0,
       "Converted 1 of 5 files, 0 failed, 4 not started (interrupted).",
       kExitSomeFailed},
      {{0, 0, 0}, 0, "Converted 0 of 0 files, 0 failed.", kExitSomeFailed},
      // Files left as they were are accounted for, and are no failure, even all of them.
      {{2, 0, 0, 3},
       0,
       "Converted 2 of 5 files, 3 left as they were (the new file exists), 0 failed.",
       kExitConverted},
      {{0, 0, 0, 1},
       0,
       "Converted 0 of 1 file, 1 left as it was (the new file exists), 0 failed.",
       kExitConverted},
      {{1, 1, 1, 1, 1},
       0,
       "Converted 1 of 4 files, 1 left as it was (the new file exists), 1 failed, 1 not started "
       "(interrupted); 1 was written without part of the source.",
       kExitSomeFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    EXPECT_EQ(SummaryLine(c.totals, c.problems), c.summary);
    EXPECT_EQ(ExitCodeFor(c.totals, c.problems), c.code);
  }
}

}  // namespace
}  // namespace fexo::cli
