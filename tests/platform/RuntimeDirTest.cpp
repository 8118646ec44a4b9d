// The user's runtime folder, the exclusive file lock and the peer check of local sockets.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/FileLock.h"
#include "platform/PeerUser.h"
#include "platform/RuntimeDir.h"

namespace fexo::platform {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one scope and puts the old value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is read before setenv replaces it. A null value means the variable is unset
    // for the scope.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the caller's pointer is kept, so the name must outlive this object; every test here
  // passes a string literal.
  const char* name_;
  std::optional<std::string> old_;
};

class RuntimeDirTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/fexo-runtime-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Builds the path expected when XDG_RUNTIME_DIR is rejected: TEMP (pointed at root_ in the test)
  // plus "tovFeXo-" and the effective user id.
  std::string Fallback() const { return root_ + "/tovFeXo-" + std::to_string(::geteuid()); }
  static unsigned Mode(const std::string& p) {
    struct stat st {};
    // lstat does not follow symlinks, and only permission bits are kept. 0xFFFF marks a path that
    // could not be read.
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFu;
  }

  std::string root_;
};

// XDG_RUNTIME_DIR is taken only when it is set, non-empty, absolute and an existing folder.
// Otherwise the private fallback is created with mode 0700.
TEST_F(RuntimeDirTest, TakesAnExistingAbsoluteXdgFolderElsePrivateFolderUnderTemp) {
  ScopedEnv temp("TEMP", root_.c_str());
  const std::string xdg = root_ + "/xdg";
  fs::create_directory(xdg);
  struct Case {
    const char* label;
    std::optional<std::string> xdg;
    std::string expected;
  };
  const Case cases[] = {
      {"set", xdg, xdg},
      {"unset", std::nullopt, Fallback()},
      {"empty", std::string(), Fallback()},
      {"relative", std::string("xdg"), Fallback()},
      {"missing folder", root_ + "/gone", Fallback()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedEnv env("XDG_RUNTIME_DIR", c.xdg ? c.xdg->c_str() : nullptr);
    EXPECT_EQ(RuntimeFolder(), c.expected);
  }
  EXPECT_EQ(Mode(Fallback()), 0700u);
}

TEST_F(RuntimeDirTest, PrivateFolderIsTightenedOrRefused) {
  const std::string loose = root_ + "/loose";
  fs::create_directory(loose);
  ::chmod(loose.c_str(), 0777);
  // An existing folder of ours with loose permissions is narrowed to 0700 in place.
  EnsurePrivateFolder(loose);
  EXPECT_EQ(Mode(loose), 0700u);

  // Someone else's trap in a shared temporary folder must never be taken as ours.
  const std::string file = root_ + "/file";
  std::ofstream(file) << "x";
  const std::string link = root_ + "/link";
  fs::create_directory_symlink(loose, link);
  // A regular file, or a symlink even to a good folder, is refused with runtime_error.
  for (const std::string& p : {file, link}) {
    SCOPED_TRACE(p);
    EXPECT_THROW(EnsurePrivateFolder(p), std::runtime_error);
  }
  // Only root can give a folder to another user, so the foreign-owner refusal is checked only when
  // running as root.
  if (::geteuid() == 0) {
    const std::string foreign = root_ + "/foreign";
    fs::create_directory(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 4242, 4242), 0);
    EXPECT_THROW(EnsurePrivateFolder(foreign), std::runtime_error);
  }
}

TEST_F(RuntimeDirTest, LockIsExclusiveUntilReleased) {
  const std::string path = root_ + "/x.lock";
  // The lock file is created with mode 0600. A second TryAcquire reports not held while the lock
  // exists, even after it moves to another object, and succeeds again after Release.
  ExclusiveFileLock first = ExclusiveFileLock::TryAcquire(path);
  ASSERT_TRUE(first.Held());
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_FALSE(ExclusiveFileLock::TryAcquire(path).Held());
  ExclusiveFileLock moved = std::move(first);
  EXPECT_FALSE(ExclusiveFileLock::TryAcquire(path).Held());
  moved.Release();
  EXPECT_TRUE(ExclusiveFileLock::TryAcquire(path).Held());
  // A missing parent folder throws rather than returning a lock that is not held.
  EXPECT_THROW(ExclusiveFileLock::TryAcquire(root_ + "/missing/x.lock"), std::runtime_error);
}

TEST(PeerUser, RecognisesOwnProcessAndRejectsNonSockets) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // Both ends of a socketpair belong to this process, so the peer is the current user. An invalid
  // or closed descriptor gives false rather than an exception.
  EXPECT_TRUE(PeerIsCurrentUser(fds[0]));
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_FALSE(PeerIsCurrentUser(-1));
  EXPECT_FALSE(PeerIsCurrentUser(fds[0]));  // closed
}

}  // namespace
}  // namespace fexo::platform
