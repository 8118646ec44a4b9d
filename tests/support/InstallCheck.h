// Test helpers for installations: a snapshot of a folder tree, desktop entries read back by the
// format's reading rules, and starting an entry's command as a file manager would.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Process.h"

namespace fexo::test {

namespace fs = std::filesystem;

// Every path below root (relative), with a letter for its kind, so two snapshots compare equal
// only when the same files, folders and links exist.
inline std::set<std::string> Snapshot(const fs::path& root) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const char kind = it->is_symlink() ? 'l' : it->is_directory() ? 'd' : 'f';
    out.insert(std::string(1, kind) + " " + fs::relative(it->path(), root).string());
  }
  return out;
}

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The keys of one group of a key file, values with the string escapes undone.
inline std::map<std::string, std::string> ReadKeyFileGroup(const fs::path& path,
                                                           const std::string& group) {
  std::map<std::string, std::string> keys;
  std::istringstream in(ReadText(path));
  std::string line;
  bool inGroup = false;
  while (std::getline(in, line)) {
    if (line.starts_with("[")) {
      inGroup = line == "[" + group + "]";
      continue;
    }
    const auto eq = line.find('=');
    if (!inGroup || eq == std::string::npos) continue;
    std::string value;
    const std::string raw = line.substr(eq + 1);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\\' || i + 1 == raw.size()) {
        value += raw[i];
        continue;
      }
      const char e = raw[++i];
      value += e == 's' ? ' ' : e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
    }
    keys[line.substr(0, eq)] = value;
  }
  return keys;
}

// The keys of the [Desktop Entry] group.
inline std::map<std::string, std::string> ReadDesktopEntry(const fs::path& path) {
  return ReadKeyFileGroup(path, "Desktop Entry");
}

// The argument vector an Exec value stands for when `file` is chosen: blanks separate arguments,
// double quotes group, a backslash inside quotes takes the next of " ` $ \ literally, %% is a
// percent sign and %f or %F the file.
inline std::vector<std::string> ExecArguments(const std::string& exec, const std::string& file) {
  std::vector<std::string> args;
  std::string current;
  bool have = false;
  bool quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (!quoted && c == ' ') {
      if (have) args.push_back(current);
      current.clear();
      have = false;
    } else if (c == '"') {
      quoted = !quoted;
      have = true;
    } else if (quoted && c == '\\' && i + 1 < exec.size()) {
      current += exec[++i];
    } else if (c == '%' && i + 1 < exec.size()) {
      const char code = exec[++i];
      if (code == '%') current += '%';
      if (code == 'f' || code == 'F') current += file;
      have = true;
    } else {
      current += c;
      have = true;
    }
  }
  EXPECT_FALSE(quoted) << "unclosed quote in Exec=" << exec;
  if (have) args.push_back(current);
  return args;
}

// desktop-file-validate's verdict; empty when the file passes or the tool is missing.
inline std::string ValidateDesktopEntry(const fs::path& path) {
  const std::string tool = platform::FindProgramOnPath("desktop-file-validate");
  if (tool.empty()) return {};
  const int rc = platform::RunProgram({tool, path.string()}, tool);
  return rc == 0 ? std::string() : "desktop-file-validate fails on " + path.string();
}

// The files of the Desktop Entry format below root: menus, desktop and Thunar's "Send To";
// not the service menus and file-manager actions, which only borrow its extension.
inline std::vector<fs::path> DesktopEntriesBelow(const fs::path& root) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string path = e.path().string();
    if (e.path().extension() == ".desktop" &&
        path.find("/kio/servicemenus/") == std::string::npos &&
        path.find("/file-manager/actions/") == std::string::npos) {
      out.push_back(e.path());
    }
  }
  return out;
}

// Starts the command of an uninstall entry as a menu would, its dialog answered with `answer`
// ("yes" or "no") by the autopilot. Returns the exit status; what it said is kept in `said`.
inline int RunUninstallEntry(const fs::path& entry, const char* answer, std::string& said) {
  const std::vector<std::string> args = ExecArguments(ReadDesktopEntry(entry).at("Exec"), "");
  const fs::path out = fs::temp_directory_path() / ("fexo-uninstall-" + std::to_string(getpid()));
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("FEXO_AUTOPILOT", "", 1);
    setenv("FEXO_AUTOPILOT_ANSWER", answer, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  said = ReadText(out);
  fs::remove(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A stand-in for the installed program: writes its own path and its arguments, one a line, to
// `record`.
inline std::string RecordingProgram(const fs::path& record) {
  std::string quoted = "'";
  for (char c : record.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  return "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > " + quoted + "\n";
}

}  // namespace fexo::test
