// The skin's look for what the toolkit draws itself: the accent colour, the window font and the
// ash-grey palette every skinned window uses.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

namespace fexo {

// The skin's orange: choice labels, links, the chosen list entry, the face buttons' captions.
QColor AccentColour();

// The windows' text font: their 13-pixel rows, 19-pixel edits and the room their labels have are
// made for a narrow 11-pixel face.
QFont WindowFont();

// The ash-grey colours for frames, scroll bars, progress bars and edits, on `palette`, with the
// given window background; the accent marks the selection.
QPalette WindowPalette(QPalette palette, const QColor& window);

}  // namespace fexo
