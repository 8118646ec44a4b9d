// Installation records for whole-process tests: a system root (FEXO_SYSROOT) in which the build's
// own tovFeXo counts as installed, so its starts open the converter instead of the setup wizard.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include "installer/Setup.h"

namespace fexo::test {

// Writes <root>/var/lib/tovarel/tovFexo/setup.xml recording `version` installed in `installFolder`
// (no Version element when `version` is null). True when the file was written.
inline bool WriteInstallRecord(const QString& root, const QString& version,
                               const QString& installFolder) {
  const QString folder = root + QStringLiteral("/var/lib/tovarel/tovFexo");
  if (!QDir().mkpath(folder)) return false;
  QByteArray xml =
      "<?xml version=\"1.0\"?>\r\n<setup>\r\n  <Vendor>tovarel</Vendor>\r\n"
      "  <ApplicationName>tovFexo</ApplicationName>\r\n  <ExeName>tovFeXo</ExeName>\r\n";
  if (!version.isNull()) xml += "  <Version>" + version.toHtmlEscaped().toUtf8() + "</Version>\r\n";
  xml += "  <InstallPath>" + installFolder.toHtmlEscaped().toUtf8() +
         "</InstallPath>\r\n  <CreateMenuShortcut>True</CreateMenuShortcut>\r\n"
         "  <CreateDesktopShortcut>False</CreateDesktopShortcut>\r\n</setup>\r\n";
  QFile file(folder + QStringLiteral("/setup.xml"));
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(xml) == xml.size();
}

// This version, installed in the build folder where the tests start tovFeXo from.
inline bool RecordBuildInstalled(const QString& root) {
  return WriteInstallRecord(root, QString::fromStdString(TtovSetup::GetFileVersion()),
                            QStringLiteral(FEXO_BINARY_DIR "/"));
}

}  // namespace fexo::test
