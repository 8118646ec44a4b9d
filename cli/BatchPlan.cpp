// Planning a batch: target folders and names, and the read-after-write order between jobs.
#include "cli/BatchPlan.h"

#include <unordered_map>

#include "engine/OutputNaming.h"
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

std::vector<TConversionJob> PlanJobs(const std::vector<std::string>& sources,
                                     const CliOptions& options,
                                     const std::vector<std::string>& roots) {
  TConversionSettings settings = options.settings;
  if (settings.place == TOutputPlace::Folder) {
    settings.outputFolder = AbsolutePath(settings.outputFolder);
  }
  const std::string ext = settings.format->WrittenExtension();
  JobsByKey plain;
  JobsByKey indexed;
  std::vector<TConversionJob> jobs;
  jobs.reserve(sources.size());
  for (const std::string& source : sources) {
    TConversionJob job;
    job.id = jobs.size();
    job.source = source;
    if (job.id < roots.size()) job.treeRoot = roots[job.id];
    job.settings = settings;
    const std::string folder =
        TargetFolder(path::FolderWithoutSeparator(source), source, job.treeRoot, settings);
    const std::string name = TargetFileName(source, settings);
    for (const std::size_t writer : EarlierWriters(source, plain, indexed)) {
      job.waitsFor.push_back(writer);
    }
    plain[PlainKey(folder, name)].push_back(job.id);
    if (settings.namePolicy == TNamePolicy::Index) {
      indexed[IndexedKey(folder, BaseNameWithoutExtension(name), ext)].push_back(job.id);
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

}  // namespace fexo::cli
