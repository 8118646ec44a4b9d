// Which processes run a given program file, found through the process table of /proc.
#include "platform/RunningPrograms.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>

namespace fexo::platform {

namespace {

// The parent of a process, 0 when it cannot be told. The name in the status line may hold
// blanks and parentheses; the fields after its last ')' are the state, then the parent.
pid_t ParentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string line((std::istreambuf_iterator<char>(in)), {});
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 4 > line.size()) return 0;
  return static_cast<pid_t>(std::strtol(line.c_str() + close + 4, nullptr, 10));
}

std::set<pid_t> SelfAndAncestors() {
  std::set<pid_t> chain;
  for (pid_t pid = ::getpid(); pid > 0 && chain.insert(pid).second; pid = ParentOf(pid)) {
  }
  return chain;
}

}  // namespace

std::vector<RunningProgram> ProcessesRunning(const std::vector<std::string>& programs) {
  std::vector<std::pair<std::pair<dev_t, ino_t>, std::string>> files;
  for (const std::string& program : programs) {
    struct stat info {};
    if (::stat(program.c_str(), &info) == 0 && S_ISREG(info.st_mode))
      files.push_back({{info.st_dev, info.st_ino}, program});
  }
  std::vector<RunningProgram> running;
  if (files.empty()) return running;
  DIR* proc = ::opendir("/proc");
  if (!proc) return running;
  const std::set<pid_t> excluded = SelfAndAncestors();
  while (const dirent* e = ::readdir(proc)) {
    const std::string name = e->d_name;
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    const auto pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
    if (excluded.contains(pid)) continue;
    // The link to the program is followed to the file itself, also when it was renamed.
    struct stat info {};
    if (::stat(("/proc/" + name + "/exe").c_str(), &info) != 0) continue;
    const auto match = std::find_if(files.begin(), files.end(), [&](const auto& file) {
      return file.first == std::make_pair(info.st_dev, info.st_ino);
    });
    if (match != files.end()) running.push_back({pid, match->second});
  }
  ::closedir(proc);
  std::sort(running.begin(), running.end(),
            [](const RunningProgram& a, const RunningProgram& b) { return a.pid < b.pid; });
  return running;
}

}  // namespace fexo::platform
