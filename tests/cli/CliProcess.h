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

// Runs the program built beside the tests with the arguments, in the working folder cwd.
CliResult RunCli(const std::vector<std::string>& args, const std::string& cwd);

}  // namespace fexo::cli::test
