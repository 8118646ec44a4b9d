// File operations: private folders that refuse links and foreign owners, atomic writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/FileOps.h"

namespace fexo::platform {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh folder under the system temp path, made by SetUp and removed with all its
// contents by TearDown.
class FileOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "fexo-fileops-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so it is handed the string's own buffer; on failure it
    // returns null and ASSERT_NE ends SetUp.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // lstat reports a link's own mode rather than its target's; if it fails, the zeroed stat gives
  // 0. The 07777 mask keeps the permission bits and drops the file-type bits.
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
  }
  fs::path dir_;
};

// A falsy result means success. An existing 0777 folder is narrowed to 0700, while a missing
// parent is not created.
TEST_F(FileOpsTest, PrivateFolderIsOwnerOnlyAndAnExistingOneIsNarrowed) {
  ASSERT_FALSE(CreatePrivateFolder(P("new")));
  EXPECT_EQ(Mode(P("new")), 0700u);
  fs::create_directory(P("open"));
  chmod(P("open").c_str(), 0777);
  ASSERT_FALSE(CreatePrivateFolder(P("open")));
  EXPECT_EQ(Mode(P("open")), 0700u);
  EXPECT_EQ(CreatePrivateFolder(P("missing/child")), std::errc::no_such_file_or_directory);
}

// Neither a link to a folder nor a dangling link is followed, and the 0755 check proves the
// target's mode was left unchanged.
TEST_F(FileOpsTest, PrivateFolderRefusesLinksFilesAndForeignOwners) {
  fs::create_directory(P("elsewhere"));
  chmod(P("elsewhere").c_str(), 0755);
  fs::create_directory_symlink(P("elsewhere"), P("link"));
  EXPECT_EQ(CreatePrivateFolder(P("link")), std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(Mode(P("elsewhere")), 0755u) << "the link's target was touched";
  fs::create_symlink(P("nowhere"), P("dangling"));
  EXPECT_EQ(CreatePrivateFolder(P("dangling")), std::errc::too_many_symbolic_link_levels);
  std::ofstream(P("file")) << "x";
  EXPECT_EQ(CreatePrivateFolder(P("file")), std::errc::not_a_directory);

  // Only root can give a folder to another uid, so the ownership case is skipped otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  fs::create_directory(P("foreign"));
  ASSERT_EQ(chown(P("foreign").c_str(), 65534, 65534), 0);
  EXPECT_EQ(CreatePrivateFolder(P("foreign")), std::errc::operation_not_permitted);
}

// Writing through the link would change victim; instead target must become a regular 0600 file.
TEST_F(FileOpsTest, AtomicWriteReplacesALinkInsteadOfWritingThroughIt) {
  std::ofstream(P("victim")) << "keep";
  fs::create_symlink(P("victim"), P("target"));
  ASSERT_FALSE(WriteFileAtomically(P("target"), std::string_view("new"), 0600));
  EXPECT_EQ(Read(P("victim")), "keep");
  EXPECT_EQ(KindOf(P("target")), Kind::kFile);
  EXPECT_EQ(Read(P("target")), "new");
  EXPECT_EQ(Mode(P("target")), 0600u);
  // Nothing but the two files: no temporary is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

// The size limit is inclusive: 100 bytes fail with a limit of 99 and leave out empty, but pass
// with 100.
TEST_F(FileOpsTest, FailedWritesLeaveNoFile) {
  EXPECT_TRUE(WriteFileAtomically(P("no/such/folder/x"), std::string_view("x")));
  EXPECT_TRUE(CopyFileReplacing(P("absent"), P("copy")));
  EXPECT_EQ(KindOf(P("copy")), Kind::kMissing);
  std::ofstream(P("big")) << std::string(100, 'x');
  std::string out;
  EXPECT_EQ(ReadFile(P("big"), 99, out), std::errc::file_too_large);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(ReadFile(P("big"), 100, out));
  EXPECT_EQ(out.size(), 100u);
}

TEST_F(FileOpsTest, CopyKeepsBytesAndExecutableBits) {
  // The length is given explicitly so the embedded NUL and the bytes after it are written.
  std::ofstream(P("prog"), std::ios::binary) << std::string("#!\0bin", 6);
  chmod(P("prog").c_str(), 0755);
  ASSERT_FALSE(CopyFileReplacing(P("prog"), P("copy")));
  EXPECT_EQ(Read(P("copy")), std::string("#!\0bin", 6));
  EXPECT_EQ(Mode(P("copy")), 0755u);
  EXPECT_FALSE(CreateFolders(P("a/b/c")));
  EXPECT_EQ(KindOf(P("a/b/c")), Kind::kFolder);
  EXPECT_EQ(CreateFolders(P("prog/sub")), std::errc::not_a_directory);
}

}  // namespace
}  // namespace fexo::platform
