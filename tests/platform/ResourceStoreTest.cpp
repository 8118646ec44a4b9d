// The named resource store and the embedded files behind it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/ResourceStore.h"
#include "resources/EmbeddedFiles.h"

namespace fexo {
namespace {

// Reads raw bytes from the source tree's resources folder. A missing file yields an empty vector,
// which the caller rejects.
std::vector<unsigned char> ReadSourceFile(const std::string& relative) {
  std::ifstream in(std::string(FEXO_SOURCE_DIR) + "/resources/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ResourceStore, EmbeddedBytesComeBackUnchanged) {
  for (const char* key : {"EULA.html", "ReleaseNotes.txt"}) {
    SCOPED_TRACE(key);
    const auto expected = ReadSourceFile(key);
    ASSERT_FALSE(expected.empty());
    // The embedded copy must match the source file byte for byte. An unknown key gives an empty
    // range, and HasEmbeddedFile reports false.
    const auto bytes = FindEmbeddedFile(key);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin(), expected.end()));
  }
  EXPECT_FALSE(HasEmbeddedFile("no-such-file"));
  EXPECT_TRUE(FindEmbeddedFile("no-such-file").empty());
}

TEST(ResourceStore, FindsByNameAndTypeAndByNameAloneInRegistrationOrder) {
  ResourceStore store;
  const unsigned char a[] = {1, 2};
  const unsigned char b[] = {3};
  const unsigned char c[] = {4};
  store.Register("EULA", "HTML", a);
  store.Register("tovFeXo", "MSI", b);
  store.Register("tovFeXo", "ICO", c);

  // Name and type are matched without regard to case. The returned bytes point at the registered
  // array itself, as the data() comparison shows.
  ASSERT_NE(store.Find("tovfexo", "ico"), nullptr);
  EXPECT_EQ(store.Find("tovfexo", "ico")->bytes.data(), c);
  EXPECT_EQ(store.FindByName("TOVFEXO")->bytes.data(), b);  // first registered wins
  EXPECT_EQ(store.Find("EULA", "TXT"), nullptr);
  EXPECT_EQ(store.FindByName("ReleaseNotes"), nullptr);
  EXPECT_EQ(store.Resources().size(), 3u);
}

// Registering a key that was never embedded throws runtime_error with the file name in its message
// and adds nothing to the store.
TEST(ResourceStore, RegisteringAFileThatWasNotEmbeddedNamesIt) {
  ResourceStore store;
  try {
    RegisterEmbeddedResource(store, "X", "Y", "missing.bin");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("missing.bin"), std::string::npos);
  }
  EXPECT_TRUE(store.Resources().empty());
}

}  // namespace
}  // namespace fexo
