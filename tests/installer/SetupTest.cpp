// The descriptor: what every acquisition sets, what it keeps, and the list operations.
#include <gtest/gtest.h>

#include "installer/Setup.h"
#include "platform/ShellFolders.h"
#include "tests/support/InstallerSandbox.h"

namespace fexo {
namespace {

using SetupTest = test::InstallerSandbox;

TEST_F(SetupTest, AcquisitionSetsTheExecutableFactsAndKeepsEverythingElse) {
  // Create both makes the descriptor and, on later calls, acquires the same instance again.
  TtovSetup* setup = TtovSingleton::Create<TtovSetup>();
  const std::string exe = platform::ExecutablePath();
  // Stops here if the platform gives no path, since the comparisons below would be meaningless.
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(setup->ExePath + setup->ExeName, exe);
  // Because ExePath ends with "/", ExePath + ExeName joins without adding a separator.
  EXPECT_EQ(setup->ExePath.back(), '/');
  EXPECT_EQ(setup->ExeName, "installer_tests");
  EXPECT_EQ(setup->InstallPath, setup->ExePath);
  EXPECT_EQ(setup->Version, "1.0.1.610");
  EXPECT_FALSE(setup->CreateMenuShortcut);
  EXPECT_FALSE(setup->CreateDesktopShortcut);

  setup->Vendor = "tovarel";
  setup->InstallPath = "/elsewhere";
  setup->CreateMenuShortcut = true;
  setup->AddSetupFile("/x/EULA.html");
  setup->AddAssociation(".bmp", "Convert");
  setup->AddCleanupItem("/x", true);

  // A second acquisition returns the same pointer. It resets InstallPath to ExePath, but leaves
  // the vendor, the flags and all three lists as the first acquisition's caller left them.
  TtovSetup* again = TtovSingleton::Create<TtovSetup>();
  EXPECT_EQ(again, setup);
  EXPECT_EQ(again->InstallPath, again->ExePath);  // overwritten by the acquisition
  EXPECT_EQ(again->Vendor, "tovarel");
  EXPECT_TRUE(again->CreateMenuShortcut);
  EXPECT_EQ(again->SetupFiles.size(), 1u);
  EXPECT_EQ(again->AssociatedFiles.size(), 1u);
  EXPECT_EQ(again->CleanupItems.size(), 1u);
}

// Each shortcut kind fills only its own fields: a URL shortcut keeps Target and WorkingDir empty,
// and a link keeps URL empty. Entries stay in the order they were added.
TEST_F(SetupTest, ShortcutsRecordOnlyTheTextsOfTheirKind) {
  SingletonRef<TtovSetup> setup;
  setup->AddUrlShortcut("[ProgramsPath]/a.url", "https://example.org/");
  setup->AddLinkShortcut("[ProgramsPath]/b.lnk", "[InstallPath]/ReleaseNotes.txt", "[InstallPath]");
  ASSERT_EQ(setup->Shortcuts.size(), 2u);
  const TtovShortcutEntry& url = setup->Shortcuts[0];
  EXPECT_EQ(url.Kind, skURL);
  EXPECT_EQ(url.URL, "https://example.org/");
  EXPECT_TRUE(url.Target.empty() && url.WorkingDir.empty());
  const TtovShortcutEntry& link = setup->Shortcuts[1];
  EXPECT_EQ(link.Kind, skLink);
  EXPECT_EQ(link.Target, "[InstallPath]/ReleaseNotes.txt");
  EXPECT_EQ(link.WorkingDir, "[InstallPath]");
  EXPECT_TRUE(link.URL.empty());
}

// Both stored and searched extensions are trimmed of blanks, including tabs, and compared without
// letter case. The first match's index is returned, so the duplicate ".PNG" at 3 is never found
// and ".Png" gives 1. No dot is added, so "bmp" finds nothing, and no match gives -1.
TEST_F(SetupTest, FindAssociationTrimsAndIgnoresLetterCase) {
  SingletonRef<TtovSetup> setup;
  setup->AddAssociation(".bmp", "c");
  setup->AddAssociation(" .png ", "c");
  setup->AddAssociation(".jpg", "c");
  setup->AddAssociation(".PNG", "duplicate");
  const struct {
    const char* key;
    int index;
  } cases[] = {
      {".bmp", 0}, {" .BMP ", 0}, {".Png", 1}, {"\t.png", 1},
      {".jpg", 2}, {".gif", -1},  {"", -1},    {"bmp", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(setup->FindAssociation(c.key), c.index);
  }
}

// Setting by text changes the caption of the matching entry and keeps its stored extension. An
// extension with no match is appended with an empty Extra. Setting by index works only inside the
// list: 4 equals the size and, like 7 and -1, changes nothing.
TEST_F(SetupTest, SetAssociationByTextOrIndex) {
  SingletonRef<TtovSetup> setup;
  for (const char* ext : {".bmp", ".png", ".jpg"})
    setup->AddAssociation(ext, "Convert with tovarel.FeXo");

  setup->SetAssociation(" .PNG", "new");
  EXPECT_EQ(setup->AssociatedFiles[1].Caption, "new");
  EXPECT_EQ(setup->AssociatedFiles[1].Extension, ".png");
  EXPECT_EQ(setup->AssociatedFiles.size(), 3u);

  setup->SetAssociation(".gif", "gif");
  ASSERT_EQ(setup->AssociatedFiles.size(), 4u);
  EXPECT_EQ(setup->AssociatedFiles[3].Extension, ".gif");
  EXPECT_EQ(setup->AssociatedFiles[3].Caption, "gif");
  EXPECT_TRUE(setup->AssociatedFiles[3].Extra.empty());

  setup->SetAssociation(2, "by index");
  EXPECT_EQ(setup->AssociatedFiles[2].Caption, "by index");
  for (int outside : {7, 4, -1}) setup->SetAssociation(outside, "ignored");
  EXPECT_EQ(setup->AssociatedFiles.size(), 4u);
  for (const auto& entry : setup->AssociatedFiles) EXPECT_NE(entry.Caption, "ignored");
}

}  // namespace
}  // namespace fexo
