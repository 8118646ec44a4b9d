// Starting a program and waiting for it, and the command-line rules that describe one.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fexo::platform {

// A program that could not be started or waited for. what() reads
// Failed to execute "<command line>", error code: N   with N the system's error number.
class ProcessError : public std::runtime_error {
 public:
  ProcessError(const std::string& commandLine, int errorCode);
  int ErrorCode() const { return errorCode_; }

 private:
  int errorCode_;
};

// Splits a command line by the installer's quoting rules: blanks and tabs outside double quotes
// separate arguments; a double quote opens or closes a quoted stretch anywhere in an argument;
// inside quotes two double quotes stand for one; backslashes are ordinary characters; a quoted
// empty stretch ("") is an argument of its own. Throws std::invalid_argument for a quote that is
// never closed.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The value in double quotes with every double quote inside written twice; SplitCommandLine
// turns it back into the value.
std::string QuoteArgument(std::string_view value);

// Starts args[0] with the other arguments, without a shell, inheriting the environment and the
// working folder, and waits for it without a time limit. A program name without '/' is looked
// up on PATH. Returns the exit code (128 + signal number when a signal ended it). Throws
// ProcessError, naming `commandLine`, when the program cannot be started or waited for.
int RunProgram(const std::vector<std::string>& args, const std::string& commandLine);

// How a program ended: the exit code it gave, or the signal that ended it.
struct ProgramEnd {
  int exitCode = 0;  // 0 when a signal ended it
  int signal = 0;    // 0 when it exited
};

// As RunProgram, but `idle` is called about every 50 ms while the program runs (a window keeps
// painting), and what the program writes to stderr is passed on to ours and its last non-empty
// line kept in `lastLine`. A program killed by a signal is told from one exiting with 128 + it.
ProgramEnd RunProgramWatching(const std::vector<std::string>& args, const std::string& commandLine,
                              const std::function<void()>& idle, std::string& lastLine);

// Splits the command line (SplitCommandLine) and runs it with RunProgramWatching.
ProgramEnd RunAndWatch(const std::string& commandLine, const std::function<void()>& idle,
                       std::string& lastLine);

// "killed by signal 9, SIGKILL": how a signal ended a program, for messages.
std::string KilledBySignal(int signal);

// Splits the command line (SplitCommandLine) and runs it with RunProgram. A line that cannot be
// split, or holds no program, is a ProcessError with EINVAL.
int RunAndWait(const std::string& commandLine);

// The full path of a program found on PATH, "" when there is none.
std::string FindProgramOnPath(std::string_view name);

// The installer program: $FEXO_MSIEXEC when set, else "msiexec" beside the running executable
// when it exists, else "msiexec" (looked up on PATH when started).
std::string InstallerProgramPath();

}  // namespace fexo::platform
