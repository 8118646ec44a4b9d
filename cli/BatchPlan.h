// The plan of a batch: for every source in queue order, the job that converts it, and which
// earlier jobs of the batch may write the source before it is read.
#pragma once

#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "engine/ConversionRun.h"

namespace fexo::cli {

// Plans the jobs for the sources (absolute paths, queue order); job ids are their positions.
// roots, when given, holds each source's tree root (SourceList::roots). An output folder in the
// options is made absolute.
std::vector<TConversionJob> PlanJobs(const std::vector<std::string>& sources,
                                     const CliOptions& options,
                                     const std::vector<std::string>& roots = {});

}  // namespace fexo::cli
