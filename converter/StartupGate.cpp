// The start-up gate: skin set-up, then the installation decision.
#include "converter/StartupGate.h"

#include <QCoreApplication>
#include <filesystem>
#include <memory>
#include <system_error>

#include "installer/InstallRun.h"
#include "installer/Setup.h"
#include "platform/Path.h"
#include "setup/SetupDLG.h"
#include "skin/AshTheme.h"
#include "skin/FormMask.h"
#include "skin/MessageBox.h"
#include "skin/ThemeContainer.h"
#include "skin/ThemeController.h"

namespace fexo {

namespace {

std::unique_ptr<Tfrm_themes>& StoreHolder() {
  static std::unique_ptr<Tfrm_themes> store;
  return store;
}

// Runs while the application object is still alive, so the store's widgets go before it.
void DestroySkinImageStore() { StoreHolder().reset(); }

}  // namespace

Tfrm_themes* SkinImageStore() {
  std::unique_ptr<Tfrm_themes>& store = StoreHolder();
  if (!store) {
    store = std::make_unique<Tfrm_themes>();
    qAddPostRoutine(DestroySkinImageStore);
  }
  return store.get();
}

void SetUpSkin(TStartupGate& gate) {
  gate.Store = SkinImageStore();

  TtovFormMask* mask = TtovSingleton::Create<TtovFormMask>();
  mask->Name = kAshThemeName;
  AssignStorePictures(*mask, *gate.Store);
  mask->CloseButtonLeft = 1;
  mask->CloseButtonTop = 16;
  gate.FormMask = mask;

  TtovThemeController* controller = TtovSingleton::Create<TtovThemeController>();
  controller->AddStyle(AshEditStyle());
  controller->AddStyle(AshEditTransparentStyle());
  controller->AddMask(mask);
  gate.ThemeController = controller;
}

void DescribeInstallation(TtovSetup& setup) {
  setup.Vendor = "tovarel";
  setup.ApplicationName = "tovFexo";
  const std::string folder = path::WithTrailingSeparator(setup.ExePath);
  for (const char* name : {"EULA.html", "ReleaseNotes.txt", "tovFeXo.msi"}) {
    setup.AddSetupFile(folder + name);
  }
  const std::string menu = "[ProgramsPath]/[Vendor]/[ApplicationName]/";
  setup.AddUrlShortcut(menu + "Fexo Update and Resources.url", FEXO_UPDATE_URL);
  setup.AddUrlShortcut(menu + "Fexo Online Documentation.url", FEXO_DOCUMENTATION_URL);
  setup.AddLinkShortcut(menu + "Release Notes.lnk", "[InstallPath]/ReleaseNotes.txt",
                        "[InstallPath]");
  setup.AddUrlShortcut(menu + "Fexo EULA.url", "file://[InstallPath]/EULA.html");
  for (const char* extension : {".bmp", ".png", ".jpg"}) {
    setup.SetAssociation(std::string(extension), "Convert with tovarel.FeXo");
  }
}

namespace {

// The folder as the file system resolves it (links, "." and ".."), with a trailing separator.
std::string ResolvedFolder(const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, ec);
  return path::WithTrailingSeparator(ec ? folder : resolved.string());
}

// A refusal: the message with one OK button, then the process ends with exit code 0.
int Refuse(TMessageKind kind, const char* text) {
  ShowMessage(
      {kind, kind == TMessageKind::Error ? QStringLiteral("Error") : QStringLiteral("Information"),
       QString::fromUtf8(text)});
  return 0;
}

}  // namespace

bool IsInstalledFolder(const TtovSetup& setup) {
  // A folder typed with placeholders, or through a link, is still the installed one.
  const std::string recorded = setup.ExpandPath(setup.InstallPath);
  if (path::WithTrailingSeparator(recorded) == path::WithTrailingSeparator(setup.ExePath))
    return true;
  return !recorded.empty() && ResolvedFolder(recorded) == ResolvedFolder(setup.ExePath);
}

std::optional<int> DecideInstallState(TtovSetup& setup, Tfrm_themes* store) {
  switch (setup.CheckInstallState()) {
    case isNotInstalled:
      return ShowSetupWizard(store);
    case isDifferentMajor:
      return Refuse(TMessageKind::Error,
                    "tovarel.Fexo has determined that a different version of the software is "
                    "already installed.");
    case isOlderInstalled:
      return Refuse(TMessageKind::Information,
                    "Please uninstall the previous version before updating");
    case isSameInstalled:
      if (IsInstalledFolder(setup)) return std::nullopt;
      return Refuse(TMessageKind::Information,
                    ("The software is already installed on your system. If you wish to repair "
                     "it, uninstall it first with " +
                     UninstallHint(setup) + ".")
                        .c_str());
    case isNewerInstalled:
      return Refuse(TMessageKind::Information,
                    "A more up to date version is already installed on your system");
    default:
      return std::nullopt;
  }
}

void RunStartupGate(TStartupGate& gate) {
  SetUpSkin(gate);
  // The descriptor is held for the rest of the process, as the skin and the controller are.
  TtovSetup* setup = TtovSingleton::Create<TtovSetup>();
  DescribeInstallation(*setup);
  ClearLeftoversOfKilledRuns(*setup);
  gate.ExitCode = DecideInstallState(*setup, gate.Store);
}

}  // namespace fexo
