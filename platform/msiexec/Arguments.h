// The installer stand-in's command line: the action, the package and the public properties.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace fexo::msiexec {

// The command line does not follow the installer's syntax (exit code 1639).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Action { kInstall, kUninstall };

struct Arguments {
  Action action = Action::kInstall;
  std::string package;  // the package file; for kUninstall also a product code
  std::map<std::string, std::string> properties;
};

// Parses the arguments after the program name: exactly one of /I <package> or /X <package or
// product code> (letter case and a leading '-' in place of '/' accepted), NAME=value properties,
// and the user-interface options /q.., /quiet, /passive and /norestart, which change nothing here.
// Throws UsageError for anything else.
Arguments ParseArguments(const std::vector<std::string>& args);

// The text shown with exit code 1639.
const char* UsageText();

}  // namespace fexo::msiexec
