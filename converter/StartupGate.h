// The start-up gate the main window runs first: skin set-up, then the installation decision.
#pragma once

#include <optional>

namespace fexo {

class Tfrm_themes;
class TtovSetup;
class TtovFormMask;
class TtovThemeController;

// What the gate hands back to the main window. The window keeps the skin and the controller
// for its whole life and never gives them back.
struct TStartupGate {
  Tfrm_themes* Store = nullptr;
  TtovFormMask* FormMask = nullptr;
  TtovThemeController* ThemeController = nullptr;
  // Set when the process is to end now with this code; the main window is then never shown.
  std::optional<int> ExitCode;
};

using TStartupGateFn = void (*)(TStartupGate& gate);

// The skin image store of the process, created on first use; it stays hidden and lives until
// the application object goes away, after every skinned window.
Tfrm_themes* SkinImageStore();

// Creates the skin image store, fills the one skin from it and gives the one theme controller
// the two styles and the skin.
void SetUpSkin(TStartupGate& gate);

// Records in the descriptor what the installation provides: vendor and application name, the
// three setup files beside the program, the four shortcuts and the three file associations.
void DescribeInstallation(TtovSetup& setup);

// True when the recorded installation folder, its placeholders expanded, is the running program's
// folder (both compared with a trailing separator, after resolving links and dot segments).
bool IsInstalledFolder(const TtovSetup& setup);

// Checks the installation state and acts on it: the setup wizard on a machine without an
// installation, a refusal message beside another version or outside the installed folder.
// Returns the exit code when the process is to end now, nothing when the converter may open.
// A settings file that cannot be read raises SetupError, which is not handled here.
std::optional<int> DecideInstallState(TtovSetup& setup, Tfrm_themes* store);

// The whole gate, run by the window's creation handler before anything else.
void RunStartupGate(TStartupGate& gate);

}  // namespace fexo
