// The plan of a batch: for every source in queue order, where its new file goes and which earlier
// files of the batch may write the source before it is read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "engine/BatchRun.h"

namespace fexo::cli {

// Plans the jobs for the sources (absolute paths, queue order). The output folder is the source's
// own folder, or options.outputDir made absolute.
std::vector<PlannedJob> PlanJobs(const std::vector<std::string>& sources,
                                 const CliOptions& options);

}  // namespace fexo::cli
