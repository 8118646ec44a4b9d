// The installer stand-in: installs our package (/I) and removes an installed product (/X).
#include <iostream>
#include <string>
#include <vector>

#include "platform/msiexec/Arguments.h"
#include "platform/msiexec/Installer.h"
#include "platform/msiexec/Transaction.h"

int main(int argc, char** argv) {
  using namespace fexo::msiexec;
  // Installed before anything else, so a signal during parsing or the run requests a cancellation
  // rather than ending the process.
  InstallCancelHandlers();
  // Skips argv[0], the program name; with argc 0 the list is empty.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  Arguments parsed;
  try {
    parsed = ParseArguments(args);
  } catch (const UsageError& e) {
    std::cerr << "msiexec: " << e.what() << " (error " << kInvalidCommandLine << ")\n"
              << UsageText();
    return ExitStatus(kInvalidCommandLine);
  }
  // Run's code passes through ExitStatus, just as the usage error's code does.
  return ExitStatus(Run(parsed, std::cerr));
}
