// The installation-state check against settings files in the sandbox's application data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "installer/Setup.h"
#include "tests/support/InstallerSandbox.h"

namespace fexo {
namespace {

// Checks how CheckInstallState reads the setup.xml under the sandbox's var/lib vendor and
// application folders. It compares the file's Version with the running one, returns one of the
// is…Installed states, and copies the recorded install choices into the setup in some cases. The
// fixture creates a setup with vendor and application names. Settings and V build the XML text,
// and kChoices holds the three choices a read copies.
class InstallStateTest : public test::InstallerSandbox {
 protected:
  void SetUp() override {
    InstallerSandbox::SetUp();
    setup_ = TtovSingleton::Create<TtovSetup>();
    setup_->Vendor = "tovarel";
    setup_->ApplicationName = "tovFexo";
  }

  std::string SettingsFile() const { return Root() + "/var/lib/tovarel/tovFexo/setup.xml"; }

  TtovSetup* setup_ = nullptr;
};

std::string Settings(const std::string& version, const std::string& rest) {
  // Builds the XML declaration with a CRLF line end, then the root element holding the version and
  // the rest.
  return "<?xml version=\"1.0\"?>\r\n<setup>" + version + rest + "</setup>";
}

std::string V(const char* version) { return std::string("<Version>") + version + "</Version>"; }

constexpr const char* kChoices =
    "<InstallPath>/opt/tovarel/tovFexo/</InstallPath><CreateMenuShortcut>True</CreateMenuShortcut>"
    "<CreateDesktopShortcut>1</CreateDesktopShortcut>";

TEST_F(InstallStateTest, RecordedAgainstRunningVersion) {
  ASSERT_EQ(setup_->Version, "1.0.1.610");
  // As the cases show, the fourth number is ignored and a three-part version compares as if it had
  // a fourth. Choices are read only for the same or an older version; a newer, other-major or
  // unreadable Version leaves them as they were.
  const struct {
    const char* label;
    std::optional<std::string> file;  // nullopt: no settings file
    int state;
    bool choicesRead;
  } cases[] = {
      {"no settings file", std::nullopt, isNotInstalled, false},
      {"build ignored", Settings(V("1.0.1.600"), kChoices), isSameInstalled, true},
      {"same", Settings(V("1.0.1.610"), kChoices), isSameInstalled, true},
      {"older release", Settings(V("1.0.0.999"), kChoices), isOlderInstalled, true},
      {"three parts: 1.0.0.2", Settings(V("1.0.2"), kChoices), isOlderInstalled, true},
      {"newer minor", Settings(V("1.1.0.0"), kChoices), isNewerInstalled, false},
      {"newer release", Settings(V("1.0.2.0"), kChoices), isNewerInstalled, false},
      {"other major", Settings(V("2.0.0.0"), kChoices), isDifferentMajor, false},
      {"no Version", Settings("", kChoices), isDifferentMajor, false},
      {"empty Version", Settings("<Version/>", kChoices), isDifferentMajor, false},
      {"Version in a comment's company", Settings("<Version><!--x-->1.0.1.610</Version>", kChoices),
       isDifferentMajor, false},
      {"no numbers", Settings(V("abc"), kChoices), isDifferentMajor, false},
      {"bad flag is not read for 4",
       Settings(V("1.2.0.0"), "<CreateMenuShortcut>yes</CreateMenuShortcut>"), isNewerInstalled,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(Root() + "/var");
    if (c.file) WriteFile(SettingsFile(), *c.file);
    // A new setup per case, with both flags forced false, so one case's read cannot be mistaken
    // for another's.
    setup_ = TtovSingleton::Create<TtovSetup>();  // resets InstallPath; the flags keep their values
    setup_->CreateMenuShortcut = false;
    setup_->CreateDesktopShortcut = false;
    EXPECT_EQ(setup_->CheckInstallState(), c.state);
    // When no choices are read, InstallPath stays equal to ExePath.
    EXPECT_EQ(setup_->InstallPath, c.choicesRead ? "/opt/tovarel/tovFexo/" : setup_->ExePath);
    EXPECT_EQ(setup_->CreateMenuShortcut, c.choicesRead);
    EXPECT_EQ(setup_->CreateDesktopShortcut, c.choicesRead);
    if (!c.file) {
      EXPECT_FALSE(std::filesystem::exists(Root() + "/var"));  // the check creates nothing
    }
  }
}

TEST_F(InstallStateTest, AbsentChoicesKeepTheirValues) {
  // Only the desktop flag is recorded, and the upper-case TRUE is read as true.
  WriteFile(SettingsFile(),
            Settings(V("1.0.1.610"), "<CreateDesktopShortcut>TRUE</CreateDesktopShortcut>"));
  setup_->CreateMenuShortcut = true;
  EXPECT_EQ(setup_->CheckInstallState(), isSameInstalled);
  EXPECT_EQ(setup_->InstallPath, setup_->ExePath);  // so the program starts normally
  // The menu flag is absent from the file, so it keeps the true set before the check.
  EXPECT_TRUE(setup_->CreateMenuShortcut);
  EXPECT_TRUE(setup_->CreateDesktopShortcut);

  WriteFile(SettingsFile(), Settings(V("1.0.1.610"), "<InstallPath/>"));
  EXPECT_EQ(setup_->CheckInstallState(), isSameInstalled);
  // An empty InstallPath element sets an empty path; it does not keep the old value.
  EXPECT_EQ(setup_->InstallPath, "");
}

TEST_F(InstallStateTest, ReadErrorsReachTheCaller) {
  WriteFile(SettingsFile(),
            Settings(V("1.0.0.1"),
                     "<InstallPath>/p</InstallPath><CreateMenuShortcut>yes</CreateMenuShortcut>"
                     "<CreateDesktopShortcut>1</CreateDesktopShortcut>"));
  // The file is older, so its choices are read, and the menu flag's "yes" throws SetupError with
  // this message.
  try {
    setup_->CheckInstallState();
    ADD_FAILURE() << "a bad boolean was accepted";
  } catch (const SetupError& e) {
    EXPECT_STREQ(e.what(), "\"yes\" is not a valid boolean.");
  }
  EXPECT_EQ(setup_->InstallPath, "/p");  // written before the bad flag
  // The desktop flag comes after the bad one in the file and is not reached.
  EXPECT_FALSE(setup_->CreateDesktopShortcut);

  // A root element that is never closed makes the read throw.
  WriteFile(SettingsFile(), "<setup><Version>1.0.1.610</Version>");
  EXPECT_THROW(setup_->CheckInstallState(), SetupError);

  std::filesystem::remove(SettingsFile());
  std::filesystem::create_directory(SettingsFile());  // a folder of that name is no settings file
  EXPECT_EQ(setup_->CheckInstallState(), isNotInstalled);
}

TEST_F(InstallStateTest, EmptyVendorLeavesOneFolderOut) {
  setup_->Vendor = "";
  WriteFile(Root() + "/var/lib/tovFexo/setup.xml", Settings(V("1.0.1.610"), ""));
  // With no vendor, the settings path drops the vendor folder level.
  EXPECT_EQ(setup_->SettingsFilePath(), Root() + "/var/lib/tovFexo/setup.xml");
  EXPECT_EQ(setup_->CheckInstallState(), isSameInstalled);
}

}  // namespace
}  // namespace fexo
