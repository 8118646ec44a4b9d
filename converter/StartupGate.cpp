// The start-up gate: skin set-up, then the installation decision.
#include "converter/StartupGate.h"

#include <QCoreApplication>
#include <memory>

#include "skin/AshTheme.h"
#include "skin/FormMask.h"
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

void RunStartupGate(TStartupGate& gate) {
  SetUpSkin(gate);
  // The installer's part of the gate (its descriptor, the installation-state check and the
  // decision it leads to) follows here; without it the program goes on as an installed one.
}

}  // namespace fexo
