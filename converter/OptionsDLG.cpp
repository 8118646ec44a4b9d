// The Options dialog: its controls at their places, the values in and out, its keys.
#include "converter/OptionsDLG.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <array>

#include "converter/FormatComboBox.h"
#include "skin/AshTheme.h"
#include "skin/ClickLabel.h"
#include "skin/FaceButton.h"
#include "skin/Image.h"
#include "skin/Look.h"
#include "skin/MessageBox.h"
#include "skin/ThemeContainer.h"
#include "skin/ThemeController.h"

namespace fexo {

namespace {

// The dialog's fixed width in pixels. The rules span it less the side margins, and Cancel's right
// edge sits kLeft in from it.
constexpr int kWidth = 476;
constexpr int kLeft = 24;
constexpr int kTop = 44;
// kTop is the y of the first row and kRow the step between rows. kFieldLeft is the x of the
// quality field.
constexpr int kRow = 24;
constexpr int kFieldLeft = 300;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;
// The dialog's background colour, passed to WindowPalette in the constructor.
const QColor kAsh(50, 50, 48);

// The resize kinds in the order of the list.
constexpr std::array<std::pair<TResizeMode, const char*>, 6> kResizeItems{{
    {TResizeMode::None, "None"},
    {TResizeMode::LongEdge, "Long edge"},
    {TResizeMode::Fit, "Fit within"},
    {TResizeMode::Width, "Width"},
    {TResizeMode::Height, "Height"},
    {TResizeMode::Percent, "Percent"},
}};

// Each label shows plain text and gets a separate colour for its disabled state. That is how
// cb_ResizeChange's disabling shows as dimmed text. adjustSize runs before move, so the label's
// width fits its text.
QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, const QString& text,
                  const QColor& colour = Qt::white) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, colour.darker(170));
  label->setPalette(palette);
  label->adjustSize();
  label->move(x, y);
  return label;
}

// A rule reaches 8 pixels past the margin on each side. With kLeft 24 and kWidth 476 it runs from
// x 16 for 444 pixels, and it is 6 pixels tall.
QFrame* MakeRule(QWidget* parent, int y) {
  auto* rule = new QFrame(parent);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  rule->setGeometry(kLeft - 8, y, kWidth - 2 * kLeft + 16, 6);
  return rule;
}

// The number a field holds; 0 for an empty field or one too long to be a number of the options.
int FieldNumber(const QLineEdit* edit) {
  // A field that does not parse, such as an empty one, reads as 0. FieldText turns 0 back into an
  // empty field, so the two round-trip.
  bool ok = false;
  const int value = edit->text().trimmed().toInt(&ok);
  return ok ? value : 0;
}

// Zero or negative values show as an empty field, so an unset resize size leaves its field blank.
// For example, 0 gives "" and 800 gives "800".
QString FieldText(int value) { return value > 0 ? QString::number(value) : QString(); }

}  // namespace

// The controls are made before the theme registration because AddControl needs the edits to exist.
// The fields then show the default-constructed choices_ until the caller passes its own.
Tfrm_OptionsDLG::Tfrm_OptionsDLG(Tfrm_themes* store, TtovThemeController* controller,
                                 QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      store_(store),
      controller_(controller) {
  setObjectName(QStringLiteral("frm_OptionsDLG"));
  setWindowTitle(QStringLiteral("Options"));
  setFont(WindowFont());
  setPalette(WindowPalette(palette(), kAsh));
  setAutoFillBackground(true);
  setModal(true);
  CreateControls();
  // The dialog is skinned only when the theme's mask is found.
  if (controller_ && controller_->FindMask(kAshThemeName) >= 0) {
    controller_->AddForm(this, kAshThemeName);
    for (QWidget* edit :
         {static_cast<QWidget*>(ed_Quality), static_cast<QWidget*>(cb_Resize),
          static_cast<QWidget*>(ed_ResizeWidth), static_cast<QWidget*>(ed_ResizeHeight)}) {
      controller_->AddControl(edit, "AshEdit");
    }
  } else {
    // A null controller makes the destructor return at once.
    controller_ = nullptr;
  }
  ShowChoices(choices_);
}

// Only the pictures of this dialog's record are emptied. The record itself stays in FormData.
Tfrm_OptionsDLG::~Tfrm_OptionsDLG() {
  // The theme keeps a record of every window it skinned; a closed dialog's pictures need not stay.
  if (!controller_) return;
  const int form = controller_->FindForm(this);
  if (form < 0) return;
  TtovThFormData& record = controller_->FormData[std::size_t(form)];
  record.Frame = QImage();
  record.Reflection = QImage();
  record.Buffer = QImage();
}

// Each part takes y by reference and advances it past its rows and its rule, so the parts stack
// downward. The dialog's height comes from where the buttons end. SetTabOrder comes last because
// it needs every widget.
void Tfrm_OptionsDLG::CreateControls() {
  lbl_Caption = MakeLabel(this, "lbl_Caption", 32, 8, QStringLiteral("tovarel.FeXo - Options"));
  int y = kTop;
  CreateQualityPart(y);
  CreateResizePart(y);
  CreateFilesPart(y);
  CreateButtons(y);
  setFixedSize(kWidth, y + kButtonHeight + 20);
  SetTabOrder();
}

void Tfrm_OptionsDLG::CreateQualityPart(int& y) {
  MakeLabel(this, "Label_Quality", kLeft, y + 3,
            QStringLiteral("Quality of JPEG, WebP and AVIF files (1 to 100):"));
  // The quality field is 48 pixels wide at kFieldLeft, on the label's row.
  ed_Quality = MakeNumberEdit("ed_Quality", kFieldLeft, y, 48);
  ed_Quality->setToolTip(QStringLiteral("1 makes the smallest files, 100 the best pictures"));
  y += kRow;
  ckb_Lossless = MakeChoice(false, "Lossless", kLeft, y,
                            QStringLiteral("WebP and AVIF: lossless instead of lossy"));
  y += kRow;
  MakeLabel(this, "Label_PngCompression", kLeft, y + 1, QStringLiteral("PNG compression:"));
  rb_PngFast = MakeChoice(true, "PngFast", 136, y, QStringLiteral("Fast"));
  rb_PngDefault = MakeChoice(true, "PngDefault", 208, y, QStringLiteral("Default"));
  rb_PngSmallest = MakeChoice(true, "PngSmallest", 292, y, QStringLiteral("Smallest"));
  // The group makes the hidden radio buttons exclusive. That is why Choose only has to set the
  // clicked one to checked.
  auto* group = new QButtonGroup(this);
  for (TChoice* choice : {&rb_PngFast, &rb_PngDefault, &rb_PngSmallest})
    group->addButton(choice->radio);
  // The rule sits 2 pixels below the next row's top, and the next part starts 12 pixels further
  // down.
  y += kRow + 2;
  MakeRule(this, y);
  y += 12;
}

void Tfrm_OptionsDLG::CreateResizePart(int& y) {
  MakeLabel(this, "Label_Resize", kLeft, y + 3, QStringLiteral("Resize:"));
  // The items are added in kResizeItems order, so a combo index maps straight to a mode in
  // FieldChoices and cb_ResizeChange.
  cb_Resize = new TFormatComboBox(this);
  cb_Resize->setObjectName(QStringLiteral("cb_Resize"));
  cb_Resize->setGeometry(80, y, 104, 19);
  cb_Resize->setToolTip(QStringLiteral("How the pictures are made smaller"));
  for (const auto& item : kResizeItems) cb_Resize->addItem(QString::fromLatin1(item.second));
  ed_ResizeWidth = MakeNumberEdit("ed_ResizeWidth", 196, y, 56);
  lbl_ResizeBy = MakeLabel(this, "lbl_ResizeBy", 258, y + 3, QStringLiteral("x"));
  ed_ResizeHeight = MakeNumberEdit("ed_ResizeHeight", 270, y, 56);
  lbl_ResizeUnit = MakeLabel(this, "lbl_ResizeUnit", 334, y + 3, QStringLiteral("pixels"));
  y += kRow;
  ckb_Enlarge = MakeChoice(false, "Enlarge", kLeft, y, QStringLiteral("Enlarge smaller pictures"));
  // The handler is connected only after the items, both size fields, the unit label and
  // ckb_Enlarge exist, because cb_ResizeChange touches all of them. Adding the first item already
  // changes the current index.
  connect(cb_Resize, &QComboBox::currentIndexChanged, this, &Tfrm_OptionsDLG::cb_ResizeChange);
  y += kRow + 2;
  MakeRule(this, y);
  y += 12;
}

void Tfrm_OptionsDLG::CreateFilesPart(int& y) {
  ckb_SubFolders =
      MakeChoice(false, "SubFolders", kLeft, y,
                 QStringLiteral("Include sub-folders of a folder dropped or handed over"));
  y += kRow;
  ckb_KeepTree = MakeChoice(false, "KeepTree", kLeft, y,
                            QStringLiteral("Keep the folder tree in the output folder"));
  y += kRow;
  ckb_KeepDates = MakeChoice(false, "KeepDates", kLeft, y, QStringLiteral("Keep the file dates"));
  y += kRow;
  ckb_StripMetadata = MakeChoice(false, "StripMetadata", kLeft, y,
                                 QStringLiteral("Strip metadata (EXIF, XMP, IPTC; the colour "
                                                "profile stays)"));
  y += kRow;
  ckb_SkipExisting =
      MakeChoice(false, "SkipExisting", kLeft, y, QStringLiteral("Skip existing files"));
  // The note is indented 19 pixels so it lines up with the choice labels' text. Because it runs to
  // two lines, y then advances by its measured height.
  y += 18;
  auto* note = MakeLabel(this, "lbl_SkipNote", kLeft + 19, y,
                         QStringLiteral("While ticked, a new file that exists already is left as "
                                        "it is:\nthe window's \"Overwrite it\" or \"Place an "
                                        "index\" choice does not apply."),
                         QColor(200, 200, 192));
  y += note->height() + 6;
  MakeRule(this, y);
  y += 14;
}

// y is taken by value because nothing follows the buttons. Cancel sits at 476 − 24 − 88 = 364, and
// OK 8 pixels to its left at 268.
void Tfrm_OptionsDLG::CreateButtons(int y) {
  auto make = [this, y](const char* name, const QString& caption, int x) {
    auto* button = new TFaceButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setFocusPolicy(Qt::StrongFocus);
    button->setGeometry(x, y, kButtonWidth, kButtonHeight);
    button->SetFace(FaceWithCaption(FlatFace(button->size()), font(), caption));
    return button;
  };
  btn_Cancel = make("btn_Cancel", QStringLiteral("Cancel"), kWidth - kLeft - kButtonWidth);
  btn_OK = make("btn_OK", QStringLiteral("OK"), btn_Cancel->x() - 8 - kButtonWidth);
  connect(btn_OK, &QAbstractButton::clicked, this, &Tfrm_OptionsDLG::btn_OKClick);
  connect(btn_Cancel, &QAbstractButton::clicked, this, &Tfrm_OptionsDLG::reject);
}

// choicesInOrder_ drives RefreshPictures and the click handlers. The tab chain goes through the
// choices' labels, since those are the focusable part; the state buttons take no focus.
void Tfrm_OptionsDLG::SetTabOrder() {
  choicesInOrder_ = {&ckb_Lossless,      &rb_PngFast,      &rb_PngDefault, &rb_PngSmallest,
                     &ckb_Enlarge,       &ckb_SubFolders,  &ckb_KeepTree,  &ckb_KeepDates,
                     &ckb_StripMetadata, &ckb_SkipExisting};
  QWidget* const chain[] = {ed_Quality,
                            ckb_Lossless.label,
                            rb_PngFast.label,
                            rb_PngDefault.label,
                            rb_PngSmallest.label,
                            cb_Resize,
                            ed_ResizeWidth,
                            ed_ResizeHeight,
                            ckb_Enlarge.label,
                            ckb_SubFolders.label,
                            ckb_KeepTree.label,
                            ckb_KeepDates.label,
                            ckb_StripMetadata.label,
                            ckb_SkipExisting.label,
                            btn_OK,
                            btn_Cancel};
  // Each widget is linked to the next one: 16 widgets make 15 calls.
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) setTabOrder(chain[i], chain[i + 1]);
  // The picture and the label of a choice share its handler.
  for (TChoice* choice : choicesInOrder_) {
    connect(choice->label, &TClickLabel::Clicked, this, [this, choice] { Choose(*choice); });
    connect(choice->image, &TtovImage::Clicked, this, [this, choice] { Choose(*choice); });
  }
}

// A choice's state lives in a hidden radio or check button. Its 16-pixel image shows that state
// through RefreshPictures. Its label, placed 19 pixels right of the image, takes the focus and the
// keys.
Tfrm_OptionsDLG::TChoice Tfrm_OptionsDLG::MakeChoice(bool radio, const char* name, int x, int y,
                                                     const QString& text) {
  const QString kind = radio ? QStringLiteral("rb_") : QStringLiteral("ckb_");
  const QString stem = kind + QLatin1String(name);
  TChoice choice;
  QAbstractButton* state = nullptr;
  if (radio) {
    state = choice.radio = new QRadioButton(this);
  } else {
    state = choice.check = new QCheckBox(this);
  }
  state->setObjectName(stem);
  // Hidden and unfocusable, the button only holds the checked state.
  state->setFocusPolicy(Qt::NoFocus);
  state->hide();
  choice.image = new TtovImage(this);
  choice.image->setObjectName(QStringLiteral("img_") + stem);
  choice.image->setGeometry(x, y, 16, 16);
  choice.image->setCursor(Qt::PointingHandCursor);
  choice.label = new TClickLabel(this);
  choice.label->setObjectName(QStringLiteral("lbl_") + stem);
  choice.label->setTextFormat(Qt::PlainText);
  choice.label->setText(text);
  QPalette palette = choice.label->palette();
  palette.setColor(QPalette::WindowText, AccentColour());
  palette.setColor(QPalette::Disabled, QPalette::WindowText, AccentColour().darker(170));
  choice.label->setPalette(palette);
  choice.label->adjustSize();
  choice.label->move(x + 19, y + 1);
  choice.label->setCursor(Qt::PointingHandCursor);
  choice.label->setFocusPolicy(Qt::StrongFocus);
  // The label's events pass through eventFilter, which hands them to ChoiceLabelKeys.
  choice.label->installEventFilter(this);
  return choice;
}

// The field accepts up to six digits. An empty field is allowed, so a size can be cleared, and it
// then reads as 0.
QLineEdit* Tfrm_OptionsDLG::MakeNumberEdit(const char* name, int x, int y, int width) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(x, y, width, 19);
  // Digits only: a letter could never be used. Whether the number fits is said at OK.
  edit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), edit));
  return edit;
}

// The given choices are kept so that FieldChoices starts from them, keeping what the dialog does
// not show. If no item matches the resize mode, the combo keeps its index. cb_ResizeChange is
// called directly because setCurrentIndex signals only on a change. The pictures are refreshed
// because setChecked on the hidden buttons does not redraw them.
void Tfrm_OptionsDLG::ShowChoices(const TWindowChoices& choices) {
  choices_ = choices;
  const TConversionSettings& s = choices.settings;
  ed_Quality->setText(QString::number(s.quality));
  ckb_Lossless.check->setChecked(s.lossless);
  rb_PngFast.radio->setChecked(s.pngCompression == TPngCompression::Fast);
  rb_PngDefault.radio->setChecked(s.pngCompression == TPngCompression::Default);
  rb_PngSmallest.radio->setChecked(s.pngCompression == TPngCompression::Smallest);
  for (std::size_t i = 0; i < kResizeItems.size(); ++i) {
    if (kResizeItems[i].first == s.resize.mode) cb_Resize->setCurrentIndex(int(i));
  }
  ed_ResizeWidth->setText(FieldText(s.resize.width));
  ed_ResizeHeight->setText(FieldText(s.resize.height));
  ckb_Enlarge.check->setChecked(s.resize.enlarge);
  ckb_SubFolders.check->setChecked(choices.includeSubFolders);
  ckb_KeepTree.check->setChecked(s.keepTree);
  ckb_KeepDates.check->setChecked(s.keepDates);
  ckb_StripMetadata.check->setChecked(s.stripMetadata);
  // Skip is shown as ticked when either the flag is set or the name policy is Skip.
  ckb_SkipExisting.check->setChecked(choices.skipExisting || s.namePolicy == TNamePolicy::Skip);
  cb_ResizeChange();
  RefreshPictures();
  ed_Quality->setFocus(Qt::OtherFocusReason);
}

// When neither Fast nor Smallest is checked, the result is Default. A combo index outside the list
// gives None.
TWindowChoices Tfrm_OptionsDLG::FieldChoices() const {
  TWindowChoices choices = choices_;
  TConversionSettings& s = choices.settings;
  s.quality = FieldNumber(ed_Quality);
  s.lossless = ckb_Lossless.check->isChecked();
  s.pngCompression = rb_PngFast.radio->isChecked()       ? TPngCompression::Fast
                     : rb_PngSmallest.radio->isChecked() ? TPngCompression::Smallest
                                                         : TPngCompression::Default;
  const int item = cb_Resize->currentIndex();
  s.resize.mode = item >= 0 && std::size_t(item) < kResizeItems.size()
                      ? kResizeItems[std::size_t(item)].first
                      : TResizeMode::None;
  s.resize.width = FieldNumber(ed_ResizeWidth);
  s.resize.height = FieldNumber(ed_ResizeHeight);
  s.resize.enlarge = ckb_Enlarge.check->isChecked();
  choices.includeSubFolders = ckb_SubFolders.check->isChecked();
  s.keepTree = ckb_KeepTree.check->isChecked();
  s.keepDates = ckb_KeepDates.check->isChecked();
  s.stripMetadata = ckb_StripMetadata.check->isChecked();
  choices.skipExisting = ckb_SkipExisting.check->isChecked();
  // The result never carries Skip as the name policy: skipping is expressed only by skipExisting,
  // and a Skip policy falls back to Index.
  if (s.namePolicy == TNamePolicy::Skip) s.namePolicy = TNamePolicy::Index;
  return choices;
}

// Prefix, suffix and place are reset so that faults in the main window's own fields do not block
// OK. choices_ is replaced and the dialog accepted only when the check passes.
void Tfrm_OptionsDLG::btn_OKClick() {
  const TWindowChoices choices = FieldChoices();
  // Only what this dialog sets is checked here: the window's own fields are checked when a run
  // starts.
  TConversionSettings options = EffectiveSettings(choices);
  options.prefix.clear();
  options.suffix.clear();
  options.place = TOutputPlace::BesideSource;
  if (const auto fault = CheckSettings(options)) {
    // The field to put right: the first whose good value would make this fault go.
    const auto goesWith = [&options, &fault](auto&& change) {
      // Each probe fixes one value on a copy and checks again. The probe counts when the fault is
      // gone or different.
      TConversionSettings probe = options;
      change(probe);
      const auto left = CheckSettings(probe);
      return !left || left->message != fault->message;
    };
    // Quality is tried first, then width, and height is the fallback. Example: with quality 0 and
    // a valid resize, setting the default quality clears the fault, so ed_Quality gets the focus.
    QLineEdit* field =
        goesWith([](TConversionSettings& p) { p.quality = kDefaultQuality; }) ? ed_Quality
        : goesWith([](TConversionSettings& p) { p.resize.width = 1; })        ? ed_ResizeWidth
                                                                              : ed_ResizeHeight;
    ShowMessage(
        {TMessageKind::Error, QStringLiteral("Options"), QString::fromStdString(fault->message)});
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    return;
  }
  choices_ = choices;
  accept();
}

void Tfrm_OptionsDLG::reject() {
  // Cancel leaves the choices as they were given; the fields show them again next time.
  QDialog::reject();
}

// Fit enables both size fields and the "x" between them. Height enables only the height field.
// LongEdge, Width and Percent enable only the width field, and Percent changes the unit to
// "percent". None disables the unit label and Enlarge.
void Tfrm_OptionsDLG::cb_ResizeChange() {
  const int item = cb_Resize->currentIndex();
  const TResizeMode mode = item >= 0 && std::size_t(item) < kResizeItems.size()
                               ? kResizeItems[std::size_t(item)].first
                               : TResizeMode::None;
  const bool width = mode == TResizeMode::LongEdge || mode == TResizeMode::Fit ||
                     mode == TResizeMode::Width || mode == TResizeMode::Percent;
  const bool height = mode == TResizeMode::Fit || mode == TResizeMode::Height;
  ed_ResizeWidth->setEnabled(width);
  ed_ResizeHeight->setEnabled(height);
  lbl_ResizeBy->setEnabled(width && height);
  ed_ResizeWidth->setToolTip(mode == TResizeMode::LongEdge  ? QStringLiteral("The long edge")
                             : mode == TResizeMode::Percent ? QStringLiteral("Percent of the size")
                                                            : QStringLiteral("The width"));
  ed_ResizeHeight->setToolTip(QStringLiteral("The height"));
  lbl_ResizeUnit->setText(mode == TResizeMode::Percent ? QStringLiteral("percent")
                                                       : QStringLiteral("pixels"));
  lbl_ResizeUnit->adjustSize();
  lbl_ResizeUnit->setEnabled(mode != TResizeMode::None);
  const bool resizes = mode != TResizeMode::None;
  // Enlarge is disabled through its label and its image. Choose checks the label, so clicks on
  // either do nothing while resizing is off.
  ckb_Enlarge.label->setEnabled(resizes);
  ckb_Enlarge.image->setEnabled(resizes);
}

// A check button toggles, while a radio button is only ever set on. Its group unchecks the others.
void Tfrm_OptionsDLG::Choose(TChoice& choice) {
  if (!choice.label->isEnabled()) return;
  if (choice.check) choice.check->setChecked(!choice.check->isChecked());
  if (choice.radio) choice.radio->setChecked(true);
  RefreshPictures();
}

// Picture index 1 means checked and 0 unchecked. Without a theme store the pictures are left as
// they are.
void Tfrm_OptionsDLG::RefreshPictures() {
  if (!store_) return;
  for (TChoice* choice : choicesInOrder_) {
    if (choice->check) store_->SetCheckBoxImage(choice->image, choice->check->isChecked() ? 1 : 0);
    if (choice->radio) {
      store_->SetRadioButtonImage(choice->image, choice->radio->isChecked() ? 1 : 0);
    }
  }
}

// Only Return or Enter with no modifier, or from the keypad, is handled here. Every other key goes
// to QDialog.
void Tfrm_OptionsDLG::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
      (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier)) {
    // A focused button is pressed; anywhere else Return means OK.
    auto* button = qobject_cast<QAbstractButton*>(focusWidget());
    (button ? button : btn_OK)->click();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);  // Escape: reject()
}

// Only TClickLabel events are handled here, and ChoiceLabelKeys decides whether each one is
// consumed.
bool Tfrm_OptionsDLG::eventFilter(QObject* watched, QEvent* event) {
  auto* label = qobject_cast<TClickLabel*>(watched);
  if (!label) return QDialog::eventFilter(watched, event);
  // As in the window and the wizard.
  return ChoiceLabelKeys(label, event);
}

}  // namespace fexo
