// A desktop notification over the session bus.
#include "converter/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>

namespace fexo {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
// A desktop that does not answer in this time is treated as having no notifications.
constexpr int kTimeoutMs = 3000;
// Servers that read markup in the body would take "<" in a file name for a tag.
QString PlainForMarkup(QString text) {
  return text.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
      .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
      .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
}

// A session bus this user already has: named in the environment, or at its usual place in the
// runtime folder. Without one, asking for the session bus could start a bus of its own (X11
// autolaunch) just to find nobody there.
bool HasSessionBus() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

}  // namespace

bool NotifyDesktop(const QString& summary, const QString& body) {
  if (!HasSessionBus()) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  const auto registered = bus.interface()->isServiceRegistered(kService);
  if (!registered.isValid() || !registered.value()) return false;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/Notifications"),
                                     kService, QStringLiteral("Notify"));
  call << QStringLiteral("tovFeXo") << 0u << QStringLiteral("image-x-generic") << summary
       << PlainForMarkup(body) << QStringList() << QVariantMap() << -1;
  const QDBusMessage reply = bus.call(call, QDBus::Block, kTimeoutMs);
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace fexo
