// A desktop notification over the session bus, for the end of a quick conversion.
#pragma once

#include <QString>

namespace fexo {

// Sends org.freedesktop.Notifications.Notify with the summary and body (plain text) when the
// session bus offers that service. Returns false when there is no bus or no one took it, so the
// caller knows that nobody was told.
bool NotifyDesktop(const QString& summary, const QString& body);

}  // namespace fexo
