// Starting a program and waiting for it, and the command-line rules that describe one.
#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Path.h"
#include "platform/ShellFolders.h"

extern char** environ;

namespace fexo::platform {

// errorCode is stored apart from the message so callers can test the error number without parsing
// what().
ProcessError::ProcessError(const std::string& commandLine, int errorCode)
    : std::runtime_error("Failed to execute \"" + commandLine +
                         "\", error code: " + std::to_string(errorCode)),
      errorCode_(errorCode) {}

// For example a"b c"d gives the one argument "ab cd", "a""b" gives a"b, and "" gives an empty
// argument, because the loop pushes arg even when nothing was added to it.
std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] != '"') {
        arg += line[i++];
      } else if (quoted && i + 1 < n && line[i + 1] == '"') {
        arg += '"';
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
    }
    if (quoted) throw std::invalid_argument("unterminated quote in command line");
    args.push_back(std::move(arg));
  }
  return args;
}

// For example a"b becomes "a""b", which the doubled-quote branch of SplitCommandLine reads back as
// a"b.
std::string QuoteArgument(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

int RunProgram(const std::vector<std::string>& args, const std::string& commandLine) {
  // An empty list or an empty program name is refused as EINVAL before anything is started.
  if (args.empty() || args.front().empty()) throw ProcessError(commandLine, EINVAL);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // The spawn functions take char* arrays; the strings stay owned by args and outlive the call.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  // A name without '/' selects posix_spawnp, which searches PATH; a name with one is used as the
  // path given.
  const bool search = args.front().find(path::kSeparator) == std::string::npos;
  // glibc reports a failed exec as the result of posix_spawn itself.
  const int rc = search ? posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)
                        : posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) throw ProcessError(commandLine, rc);

  int status = 0;
  // An interrupted wait is retried; any other wait failure is reported with its error number.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw ProcessError(commandLine, errno);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // SIGKILL (9), for example, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

namespace {

// The split error becomes a ProcessError with EINVAL, so callers of RunAndWait and RunAndWatch
// catch a single exception type.
std::vector<std::string> SplitOrThrow(const std::string& commandLine) {
  try {
    return SplitCommandLine(commandLine);
  } catch (const std::invalid_argument&) {
    throw ProcessError(commandLine, EINVAL);
  }
}

// The last non-empty line of the text.
std::string LastLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  // Trailing line breaks were removed first, so "a\nb\n\n" gives "b".
  const std::size_t start = text.rfind('\n');
  return std::string(start == std::string_view::npos ? text : text.substr(start + 1));
}

}  // namespace

int RunAndWait(const std::string& commandLine) {
  return RunProgram(SplitOrThrow(commandLine), commandLine);
}

ProgramEnd RunAndWatch(const std::string& commandLine, const std::function<void()>& idle,
                       std::string& lastLine) {
  return RunProgramWatching(SplitOrThrow(commandLine), commandLine, idle, lastLine);
}

std::string KilledBySignal(int signal) {
  std::string text = "killed by signal " + std::to_string(signal);
  // sigabbrev_np gives the name without "SIG", or null for an unknown number, in which case only
  // the number is shown.
  if (const char* name = sigabbrev_np(signal)) text += std::string(", SIG") + name;
  return text;
}

ProgramEnd RunProgramWatching(const std::vector<std::string>& args, const std::string& commandLine,
                              const std::function<void()>& idle, std::string& lastLine) {
  // Cleared first, so lastLine is empty when the function throws.
  lastLine.clear();
  if (args.empty() || args.front().empty()) throw ProcessError(commandLine, EINVAL);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int pipeFds[2];
  // O_CLOEXEC closes both pipe ends in the child at exec; only the dup2 copy on its stderr stays
  // open, so the parent sees end of pipe once that copy is closed.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw ProcessError(commandLine, errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  pid_t pid = 0;
  const bool search = args.front().find(path::kSeparator) == std::string::npos;
  const int rc = search ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                        : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end, or read would never return 0 after the program ends.
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    throw ProcessError(commandLine, rc);
  }

  int readFd = pipeFds[0];
  std::string tail;  // the end of what the program said, enough for its last line
  int status = 0;
  bool ended = false;
  while (!ended) {
    pollfd watched{readFd, POLLIN, 0};
    // Once the pipe is closed, a 50 ms sleep stands in for poll, so idle keeps its pace.
    const int ready = readFd >= 0 ? poll(&watched, 1, 50) : (usleep(50000), 0);
    if (ready > 0) {
      char buffer[4096];
      const ssize_t n = read(readFd, buffer, sizeof buffer);
      if (n > 0) {
        (void)!write(STDERR_FILENO, buffer, static_cast<std::size_t>(n));
        tail.append(buffer, static_cast<std::size_t>(n));
        // The tail is bounded: at 20000 bytes, 11808 are erased and the last 8192 kept.
        if (tail.size() > 16384) tail.erase(0, tail.size() - 8192);
      } else if (n == 0 || errno != EINTR) {
        close(readFd);
        readFd = -1;
      }
    }
    // WNOHANG returns 0 while the program still runs, so the loop goes on.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) ended = true;
    if (done < 0 && errno != EINTR) {
      const int error = errno;
      if (readFd >= 0) close(readFd);
      throw ProcessError(commandLine, error);
    }
    if (!ended && idle) idle();
  }
  // What the program wrote just before it ended is still in the pipe.
  if (readFd >= 0) {
    // Non-blocking, so draining stops at an empty pipe even when another process still holds its
    // write end.
    fcntl(readFd, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = read(readFd, buffer, sizeof buffer)) > 0;) {
      (void)!write(STDERR_FILENO, buffer, static_cast<std::size_t>(n));
      tail.append(buffer, static_cast<std::size_t>(n));
    }
    close(readFd);
  }
  lastLine = LastLine(tail);
  // A signal gives exitCode 0 and the signal number; an exit gives the code and signal 0.
  if (WIFSIGNALED(status)) return {0, WTERMSIG(status)};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 1, 0};
}

namespace {

// stat follows links; access checks execute permission for the real user ID.
bool IsExecutableFile(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

}  // namespace

// Empty PATH entries, as in "/bin::/usr/bin", are skipped rather than taken as the working folder.
std::string FindProgramOnPath(std::string_view name) {
  const char* pathVar = std::getenv("PATH");
  if (name.empty() || !pathVar) return {};
  std::string_view rest(pathVar);
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      std::string candidate = path::Join(dir, name);
      if (IsExecutableFile(candidate)) return candidate;
    }
    // The last entry has no colon after it, so it is tried before the loop stops.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

std::string InstallerProgramPath() {
  // A non-empty $FEXO_MSIEXEC is returned without checking that it exists.
  if (const char* env = std::getenv("FEXO_MSIEXEC"); env && *env) return env;
  const std::string exe = ExecutablePath();
  if (!exe.empty()) {
    // For example, /opt/x/bin/app gives /opt/x/bin/msiexec.
    std::string beside = path::Join(path::FolderWithoutSeparator(exe), "msiexec");
    if (IsExecutableFile(beside)) return beside;
  }
  // A bare name with no '/', so RunProgram searches PATH for it.
  return "msiexec";
}

}  // namespace fexo::platform
