// A test fixture holding the system's skin: the image store, the skin "AshTheme" and the
// theme controller with the two "AshEdit" styles.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "skin/AshTheme.h"
#include "skin/ThemeController.h"

namespace fexo::test {

class SkinFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    TtovSingleton::ReleaseAll();
    store = std::make_unique<Tfrm_themes>();
    mask = TtovSingleton::Create<TtovFormMask>();
    mask->Name = kAshThemeName;
    AssignStorePictures(*mask, *store);
    mask->CloseButtonLeft = 1;
    mask->CloseButtonTop = 16;
    controller = TtovSingleton::Create<TtovThemeController>();
    controller->AddStyle(AshEditStyle());
    controller->AddStyle(AshEditTransparentStyle());
    controller->AddMask(mask);
  }
  void TearDown() override {
    TtovSingleton::ReleaseAll();
    store.reset();
  }

  std::unique_ptr<Tfrm_themes> store;
  TtovFormMask* mask = nullptr;
  TtovThemeController* controller = nullptr;
};

}  // namespace fexo::test
