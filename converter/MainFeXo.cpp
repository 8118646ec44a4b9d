// The converter's main window.
#include "converter/MainFeXo.h"

#include "platform/ResourceStore.h"
#include "resources/EmbeddedFiles.h"

namespace fexo {

void RegisterMainFormResources() {
  ResourceStore& store = ResourceStore::Instance();
  RegisterEmbeddedResource(store, "EULA", "HTML", "EULA.html");
  RegisterEmbeddedResource(store, "ReleaseNotes", "TXT", "ReleaseNotes.txt");
  RegisterEmbeddedResource(store, "tovFeXo", "MSI", "tovFeXo.msi");
}

Tfrm_MainForm::Tfrm_MainForm(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("tovFexo"));
  setFixedSize(650, 327);
  move(339, 176);
}

Tfrm_MainForm::~Tfrm_MainForm() = default;

}  // namespace fexo
