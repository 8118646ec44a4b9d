// The start-up gate the main window runs first: skin set-up, then the installation decision.
#pragma once

#include <optional>

namespace fexo {

class Tfrm_themes;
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

// The whole gate, run by the window's creation handler before anything else.
void RunStartupGate(TStartupGate& gate);

}  // namespace fexo
