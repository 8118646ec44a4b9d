// Runs the real tovFeXo-cli in a test and captures what it says.
#pragma once

#include <string>
#include <vector>

namespace fexo::cli::test {

struct CliResult {
  int exitCode = -1;  // -1 when it did not end normally
  std::string out;
  std::string err;
};

// Runs the program built beside the tests with the arguments, in the working folder cwd. With
// killAfterMs of 0 or more the program is killed (SIGKILL) that long after its start, unless it
// ended first.
CliResult RunCli(const std::vector<std::string>& args, const std::string& cwd,
                 int killAfterMs = -1);

}  // namespace fexo::cli::test
