// Runs the real tovFeXo-cli in a test and captures what it says.
#include "CliProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

// This is declared so that the child gets the test's current environment. A test can therefore
// change a variable such as XDG_DATA_HOME just before RunCli.
extern char** environ;

namespace fexo::cli::test {

namespace {

std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

CliResult RunCli(const std::vector<std::string>& args, const std::string& cwd, int killAfterMs) {
  const std::string program = FEXO_BINARY_DIR "/tovFeXo-cli";
  // mkstemp writes the unique name into the array, so the name must be writable. The same arrays
  // are used later to read and remove the files.
  char outName[] = "/tmp/cli-out-XXXXXX";
  char errName[] = "/tmp/cli-err-XXXXXX";
  const int outFd = mkstemp(outName);
  const int errFd = mkstemp(errName);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output goes to files, not pipes, so the child never blocks on a full pipe while the parent
  // sleeps or waits.
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
  // With /dev/null as its input, anything the child reads from standard input ends at once.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  CliResult result;
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // The kill is sent without checking whether the child has ended. The unreaped child keeps its
    // pid until waitpid, so the signal cannot reach another process.
    if (killAfterMs >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
      ::kill(pid, SIGKILL);  // a process already ended is a zombie still: the pid is not reused
    }
    // A killed child does not exit normally, so exitCode stays -1.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  } else {
    result.err = "could not start " + program;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(outFd);
  close(errFd);
  result.out = ReadAll(outName);
  // The "+=" keeps the start failure message ahead of anything captured.
  result.err += ReadAll(errName);
  std::remove(outName);
  std::remove(errName);
  return result;
}

}  // namespace fexo::cli::test
