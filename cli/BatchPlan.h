// The plan of a batch: for every source in queue order, where its new file goes and which earlier
// files of the batch may write the source before it is read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/CliOptions.h"

namespace fexo::cli {

struct PlannedJob {
  std::string source;  // absolute path
  std::string folder;  // absolute output folder
  std::string name;    // target name before any index
  // Earlier jobs whose new file may be this source: it is read only after they have finished, as
  // it would be when the files are converted one by one.
  std::vector<std::size_t> waitsFor;
};

// Plans the jobs for the sources (absolute paths, queue order). The output folder is the source's
// own folder, or options.outputDir made absolute.
std::vector<PlannedJob> PlanJobs(const std::vector<std::string>& sources,
                                 const CliOptions& options);

}  // namespace fexo::cli
