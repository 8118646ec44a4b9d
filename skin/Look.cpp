// The skin's shared look.
#include "skin/Look.h"

namespace fexo {

QColor AccentColour() { return QColor(255, 192, 0); }

// Pixel size, not point size, so the 11-pixel face does not change with the screen's resolution.
QFont WindowFont() {
  QFont font(QStringLiteral("DejaVu Sans Condensed"));
  font.setPixelSize(11);
  return font;
}

// The palette is taken by value; roles not set here keep their values from it.
QPalette WindowPalette(QPalette palette, const QColor& window) {
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, Qt::white);
  palette.setColor(QPalette::Base, QColor(40, 40, 38));
  palette.setColor(QPalette::AlternateBase, QColor(56, 56, 53));
  palette.setColor(QPalette::Text, Qt::white);
  palette.setColor(QPalette::Button, QColor(84, 84, 80));
  palette.setColor(QPalette::ButtonText, Qt::white);
  palette.setColor(QPalette::Light, QColor(150, 150, 144));
  palette.setColor(QPalette::Midlight, QColor(112, 112, 106));
  palette.setColor(QPalette::Mid, QColor(70, 70, 66));
  palette.setColor(QPalette::Dark, QColor(28, 28, 27));
  palette.setColor(QPalette::Shadow, QColor(16, 16, 15));
  // The selection is the accent orange, with its text black.
  palette.setColor(QPalette::Highlight, AccentColour());
  palette.setColor(QPalette::HighlightedText, Qt::black);
  return palette;
}

}  // namespace fexo
