// Which processes run a given program file, found through the process table of /proc.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace fexo::platform {

struct RunningProgram {
  pid_t pid = 0;
  std::string program;  // the one of the files asked about that it runs
};

// The processes that run one of the program files: the same file, however it was started (a
// link to it, another name of it), compared by device and inode. This process and those it
// descends from (the dialog that started it, say) are left out. Processes of other users are
// seen only with the administrator's rights; files that do not exist match nothing.
std::vector<RunningProgram> ProcessesRunning(const std::vector<std::string>& programs);

}  // namespace fexo::platform
