// The installer stand-in's command line: the action, the package and the public properties.
#include "platform/msiexec/Arguments.h"

#include <algorithm>

namespace fexo::msiexec {

namespace {

// Folds only the ASCII letters A to Z, so option matching does not depend on the locale and other
// bytes pass through unchanged.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return s;
}

// A property name is non-empty and made only of ASCII letters, digits, '_' and '.', and does not
// start with a digit or a '.': "INSTALLDIR" passes, while "1X" and ".X" do not.
bool IsPropertyName(const std::string& name) {
  if (name.empty()) return false;
  const auto word = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.';
  };
  const unsigned char first = static_cast<unsigned char>(name.front());
  return !(first >= '0' && first <= '9') && first != '.' &&
         std::all_of(name.begin(), name.end(), word);
}

// Gets the option already lower-cased and without its leading sign, and never empty, since the
// caller needs at least two characters. Any option of up to four characters that starts with 'q'
// counts, so "q", "qn" and "qb+" are all accepted.
bool IsQuietOption(const std::string& option) {
  return option == "quiet" || option == "passive" || option == "norestart" ||
         (option.size() <= 4 && option.front() == 'q');
}

}  // namespace

Arguments ParseArguments(const std::vector<std::string>& args) {
  Arguments out;
  bool haveAction = false;
  // An argument that is just "/" or "-" is shorter than two characters, so it is checked as a
  // property and rejected.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() > 1 && (arg.front() == '/' || arg.front() == '-')) {
      const std::string option = Lower(arg.substr(1));
      if (option == "i" || option == "x") {
        if (haveAction) throw UsageError("only one of /I and /X may be given");
        // The next argument is taken as the package whatever it starts with, so an absolute path
        // such as "/tmp/a.msi" after /I is the package, not an option. A missing or empty next
        // argument throws.
        if (i + 1 >= args.size() || args[i + 1].empty()) {
          throw UsageError("/" + option + " needs a package");
        }
        out.action = option == "i" ? Action::kInstall : Action::kUninstall;
        out.package = args[++i];
        haveAction = true;
      } else if (!IsQuietOption(option)) {
        throw UsageError("unknown option " + arg);
      }
      continue;
    }
    // The split is at the first '=', so the value may hold more: "A=b=c" sets A to "b=c". An empty
    // value is kept, and a repeated name keeps its last value.
    const auto eq = arg.find('=');
    if (eq == std::string::npos || !IsPropertyName(arg.substr(0, eq))) {
      throw UsageError("unexpected argument \"" + arg + "\"");
    }
    out.properties[arg.substr(0, eq)] = arg.substr(eq + 1);
  }
  if (!haveAction) throw UsageError("one of /I and /X is needed");
  return out;
}

const char* UsageText() {
  return "usage: msiexec /I <package> [PROPERTY=value ...]   install a package\n"
         "       msiexec /X <package | product code>         remove an installed product\n";
}

}  // namespace fexo::msiexec
