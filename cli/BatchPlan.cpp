// Planning a batch: target folders and names, and the read-after-write order between jobs.
#include "cli/BatchPlan.h"

#include <unordered_map>

#include "engine/SourceList.h"
#include "platform/Path.h"

namespace fexo::cli {

namespace {

// Keys of the files a job may write: its plain target, and (index policy) the family of indexed
// names base + digits + extension in its folder.
std::string PlainKey(const std::string& folder, const std::string& name) {
  return folder + '\0' + name;
}

std::string IndexedKey(const std::string& folder, const std::string& base, const std::string& ext) {
  return folder + '\0' + base + '\0' + ext;
}

using JobsByKey = std::unordered_map<std::string, std::vector<std::size_t>>;

void AddFrom(const JobsByKey& map, const std::string& key, std::vector<std::size_t>& out) {
  const auto it = map.find(key);
  if (it != map.end()) out.insert(out.end(), it->second.begin(), it->second.end());
}

// The earlier jobs that may write the file at source.
std::vector<std::size_t> EarlierWriters(const std::string& source, const JobsByKey& plain,
                                        const JobsByKey& indexed) {
  const std::string folder = path::FolderWithoutSeparator(source);
  const std::string name = path::FileName(source);
  std::vector<std::size_t> writers;
  AddFrom(plain, PlainKey(folder, name), writers);
  if (indexed.empty()) return writers;
  const std::string ext = path::Extension(name);
  const std::string stem = name.substr(0, name.size() - ext.size());
  std::size_t digits = 0;
  while (digits < stem.size() && stem[stem.size() - 1 - digits] >= '0' &&
         stem[stem.size() - 1 - digits] <= '9') {
    ++digits;
  }
  // An index has at least four digits; the base may itself end in digits.
  for (std::size_t n = 4; n <= digits; ++n) {
    AddFrom(indexed, IndexedKey(folder, stem.substr(0, stem.size() - n), ext), writers);
  }
  return writers;
}

}  // namespace

std::vector<PlannedJob> PlanJobs(const std::vector<std::string>& sources,
                                 const CliOptions& options) {
  const std::string outputDir = options.outputDir.empty() ? "" : AbsolutePath(options.outputDir);
  const std::string ext(TargetExtension(options.format));
  JobsByKey plain;
  JobsByKey indexed;
  std::vector<PlannedJob> jobs;
  jobs.reserve(sources.size());
  for (const std::string& source : sources) {
    PlannedJob job;
    job.source = source;
    job.folder = outputDir.empty() ? path::FolderWithoutSeparator(source) : outputDir;
    job.name = TargetFileName(source, options.prefix, options.suffix, options.format);
    job.waitsFor = EarlierWriters(source, plain, indexed);
    const std::size_t index = jobs.size();
    plain[PlainKey(job.folder, job.name)].push_back(index);
    if (!options.overwrite) {
      indexed[IndexedKey(job.folder, BaseNameWithoutExtension(job.name), ext)].push_back(index);
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

}  // namespace fexo::cli
