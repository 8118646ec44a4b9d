// tovFeXo-uninstall: the removal dialog that the menu entry "Uninstall ..." starts. It asks for
// confirmation, runs the installer kept beside it (through pkexec when the user is not the
// administrator and pkexec is there), and shows the outcome.
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>

#include "skin/MessageBox.h"

namespace {

using fexo::ShowMessage;
using fexo::TMessageKind;

constexpr int kCancelled = 1602 & 0xFF;
// pkexec's exit codes when the password dialog was dismissed or refused.
constexpr int kNotAuthorised = 126;
constexpr int kDialogDismissed = 127;

// The last non-empty line the installer wrote, without its name in front.
QString Reason(const QByteArray& said) {
  const QStringList lines =
      QString::fromLocal8Bit(said).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  QString line = lines.isEmpty() ? QString() : lines.back().trimmed();
  if (line.startsWith(QLatin1String("msiexec: "))) line.remove(0, 9);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() != 2 || args[1].isEmpty()) {
    std::fprintf(stderr, "usage: tovFeXo-uninstall <product code>\n");
    return 2;
  }
  const QString& code = args[1];
  const QString name = code.section(QLatin1Char('.'), -1);
  const QString caption = QStringLiteral("Uninstall %1").arg(name);
  const QString installer = QApplication::applicationDirPath() + QStringLiteral("/msiexec");

  if (ShowMessage({TMessageKind::Warning, caption,
                   QStringLiteral("Do you want to remove %1 from this computer? Its program, its "
                                  "menu entries and its shortcuts are removed; your pictures stay.")
                       .arg(name),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No}) != QMessageBox::Yes) {
    return kCancelled;
  }

  QStringList command{installer, QStringLiteral("/X"), code};
  if (::geteuid() != 0) {
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (pkexec.isEmpty()) {
      ShowMessage({TMessageKind::Error, caption,
                   QStringLiteral("Removing %1 needs the administrator's rights. Run as the "
                                  "administrator:\n\nsudo \"%2\" /X %3")
                       .arg(name, installer, code)});
      return 1;
    }
    command.prepend(pkexec);
  }

  // The dialog stays responsive while the installer works.
  QProcess process;
  QEventLoop loop;
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) loop.quit();
  });
  process.start(command.front(), command.mid(1));
  if (process.state() != QProcess::NotRunning) loop.exec();

  if (process.error() == QProcess::FailedToStart) {
    ShowMessage({TMessageKind::Error, caption,
                 QStringLiteral("%1 could not be removed: \"%2\" cannot be started: %3")
                     .arg(name, command.front(), process.errorString())});
    return 1;
  }
  const QByteArray said = process.readAllStandardError();
  std::fwrite(said.constData(), 1, static_cast<std::size_t>(said.size()), stderr);
  const int exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 1;
  if (exitCode == 0) {
    ShowMessage({TMessageKind::Information, caption,
                 QStringLiteral("%1 has been removed from this computer.").arg(name)});
    return 0;
  }
  if (command.size() == 4 && (exitCode == kNotAuthorised || exitCode == kDialogDismissed)) {
    ShowMessage({TMessageKind::Information, caption,
                 QStringLiteral("%1 was not removed: the administrator's rights were not given.")
                     .arg(name)});
    return kCancelled;
  }
  const QString reason = Reason(said);
  ShowMessage(
      {TMessageKind::Error, caption,
       QStringLiteral("%1 could not be removed: %2")
           .arg(name, reason.isEmpty()
                          ? QStringLiteral("the installer ended with exit code %1").arg(exitCode)
                          : reason)});
  return exitCode;
}
