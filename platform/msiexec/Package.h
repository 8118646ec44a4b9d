// The package document: the product, default properties, files to install and desktop entries.
#pragma once

#include <sys/types.h>

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/msiexec/DesktopEntry.h"

namespace fexo::msiexec {

// The package cannot be opened or does not describe a valid package (exit code 1619).
class PackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Properties = std::map<std::string, std::string>;

struct PackageFile {
  std::string source;  // file name in the package's folder
  std::string folder;  // destination folder, with [placeholders]
  mode_t mode = 0644;
  bool optional = false;  // installed only when the package's folder holds it
  bool last = false;      // installed after the record: whoever checks it finds a whole install
};

// A desktop entry; texts may hold [placeholders].
struct PackageEntry {
  enum class Kind { kRun, kOpen, kUrl, kUninstall, kMenu };
  EntryFormat format = EntryFormat::kDesktopEntry;
  std::string file;       // file name of the entry
  std::string folder;     // where it goes
  std::string condition;  // "NAME=value", or empty for always
  std::string name;
  std::string comment;
  Kind kind = Kind::kRun;
  std::string target;      // kRun: the program; kOpen: the document; kUrl: the address
  std::string workingDir;  // kRun
  FileArgument files = FileArgument::kNone;  // kRun: the chosen file, or all of them
  std::vector<std::string> arguments;        // kRun: given to the program before the files
  // kRun with several <run> elements, each with its name: one submenu named `name` holding an
  // action per element (the formats that have submenus only). `arguments` is then the first's.
  struct Action {
    std::string name;
    std::vector<std::string> arguments;
  };
  std::vector<Action> actions;
  // kMenu (file-manager actions only): the submenu holds these actions, named by their files
  // without ".desktop", ";"-separated; they show in it instead of the menu itself.
  std::string items;
  std::string mimeTypes;
  std::string icon;        // the picture's path
  std::string categories;  // "Graphics;Viewer;"
  bool noDisplay = false;
  mode_t mode = 0644;
};

struct Package {
  std::string code;  // the product code, also the name of its record folder
  std::string manufacturer;
  std::string name;
  std::string version;
  Properties defaults;  // properties the command line may override
  std::vector<PackageFile> files;
  std::vector<PackageEntry> entries;
};

inline constexpr std::size_t kMaxPackageSize = 1 << 20;

// Reads and checks a package document; throws PackageError naming the file.
Package ReadPackage(const std::string& path);
Package ParsePackage(std::string_view text);

// True for a text usable as one folder or file name: not empty, not "." or "..", no '/', no
// control characters.
bool IsPlainName(std::string_view name);

// Replaces every [Name] by its value; inserted values are not scanned again. Throws
// PackageError for an unknown name or an unclosed bracket.
std::string Expand(std::string_view text, const Properties& values);

// "NAME=value" holds when the property has exactly that value; an empty condition always holds.
bool ConditionHolds(std::string_view condition, const Properties& properties);

}  // namespace fexo::msiexec
