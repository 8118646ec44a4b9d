// The product's own pictures embedded in the program: logo, decoration, faces, tool bar, icon.
#pragma once

#include <QIcon>
#include <QImage>
#include <string_view>

namespace fexo {

// The embedded picture at `key` (for example "product/logo.png"), decoded. Throws
// std::runtime_error naming the file when it was not embedded or cannot be decoded.
QImage ProductPicture(std::string_view key);

// Every size held by the icon resource "MAINICON" (type "ICO") of the resource store; an empty
// icon when the resource is absent. Throws std::runtime_error when it is present but unreadable.
QIcon MainIcon();

// Registers the embedded application icon as "MAINICON" of type "ICO".
void RegisterMainIcon();

}  // namespace fexo
