// Test sandbox for the installer core and its wizard: a temporary folder as FEXO_SYSROOT and TEMP,
// the environment restored afterwards, and a fresh descriptor for every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "installer/Setup.h"

namespace fexo::test {

class InstallerSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"FEXO_SYSROOT", "TEMP", "TMP", "TMPDIR", "HOME", "XDG_DESKTOP_DIR"}) {
      const char* value = std::getenv(name);
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "fexo-installer-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ + "/tmp");
    // Every machine has its all-users data folder; the installer keeps its journal there.
    std::filesystem::create_directories(root_ + "/var/lib");
    ResetEnvironment();
    TtovSingleton::ReleaseAll();
  }

  // The sandbox's own environment: system folders below the root, temporary folder inside it.
  void ResetEnvironment() {
    SetEnv("FEXO_SYSROOT", root_);
    SetEnv("TEMP", root_ + "/tmp");
    UnsetEnv("TMP");
    UnsetEnv("TMPDIR");
    SetEnv("HOME", "/home/tester");
    UnsetEnv("XDG_DESKTOP_DIR");
  }

  void TearDown() override {
    TtovSingleton::ReleaseAll();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
    for (const auto& [name, value] : saved_) {
      if (value) {
        SetEnv(name.c_str(), *value);
      } else {
        UnsetEnv(name.c_str());
      }
    }
  }

  static void SetEnv(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
  static void UnsetEnv(const char* name) { unsetenv(name); }

  // Writes bytes to a file below the sandbox root, creating its folders.
  void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  const std::string& Root() const { return root_; }

 private:
  std::string root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace fexo::test
