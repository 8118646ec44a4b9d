// Planning a batch: target folders and names, and which earlier files may write a later source.
#include <gtest/gtest.h>

#include "cli/BatchPlan.h"
#include "engine/OutputNaming.h"
#include "platform/Path.h"

namespace fexo::cli {
namespace {

// The plain target a job's settings give its source.
std::string PlainTargetOf(const TConversionJob& job) {
  return FullTargetPath(TargetFolder(path::FolderWithoutSeparator(job.source), job.settings),
                        TargetFileName(job.source, job.settings));
}

TEST(BatchPlan, FoldersAndNames) {
  CliOptions o;
  o.settings.format = WritableFormatNamed("jpg");
  o.settings.prefix = "x_";
  const auto beside = PlanJobs({"/s/holiday.jpg.backup.jpg", "/a.png"}, o);
  ASSERT_EQ(beside.size(), 2u);
  EXPECT_EQ(beside[0].id, 0u);
  EXPECT_EQ(beside[1].id, 1u);
  EXPECT_EQ(PlainTargetOf(beside[0]), "/s/x_holiday.backup.jpg");
  EXPECT_EQ(PlainTargetOf(beside[1]), "/x_a.jpg");

  o.settings.place = TOutputPlace::Folder;
  o.settings.outputFolder = "/out/./sub/";
  const auto oneFolder = PlanJobs({"/s/a.png"}, o);
  EXPECT_EQ(PlainTargetOf(oneFolder[0]), "/out/sub/x_a.jpg");
}

// A source is read only after every earlier job that may have written it, as one by one.
TEST(BatchPlan, LaterSourcesWaitForTheJobsThatMayWriteThem) {
  const std::vector<std::string> sources = {
      "/s/b.bmp",       // 0: writes /s/b.png
      "/s/b.png",       // 1: written by 0
      "/s/a.png",       // 2: writes /s/a.png, or /s/a0001.png ... under the index policy
      "/s/a0001.png",   // 3: indexed name of 2
      "/s/a12345.png",  // 4: not an index of 2 (above 10000), but waiting is harmless
      "/s/a001.png",    // 5: three digits are no index
      "/t/b.png",       // 6: other folder
      "/s/B.png",       // 7: names are case-sensitive
  };
  struct Case {
    const char* label;
    bool overwrite;
    const char* output;
    std::vector<std::vector<std::uint64_t>> waits;
  };
  const Case cases[] = {
      {"index", false, "", {{}, {0}, {}, {2}, {2}, {}, {}, {}}},
      {"overwrite", true, "", {{}, {0}, {}, {}, {}, {}, {}, {}}},
      {"one folder elsewhere", false, "/o", {{}, {}, {}, {}, {}, {}, {}, {}}},
      {"one folder among the sources", true, "/t", {{}, {}, {}, {}, {}, {}, {0, 1}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CliOptions o;
    o.settings.format = WritableFormatNamed("png");
    o.settings.namePolicy = c.overwrite ? TNamePolicy::Overwrite : TNamePolicy::Index;
    if (*c.output) {
      o.settings.place = TOutputPlace::Folder;
      o.settings.outputFolder = c.output;
    }
    const auto jobs = PlanJobs(sources, o);
    ASSERT_EQ(jobs.size(), sources.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      SCOPED_TRACE(sources[i]);
      EXPECT_EQ(jobs[i].waitsFor, c.waits[i]);
    }
  }
}

}  // namespace
}  // namespace fexo::cli
