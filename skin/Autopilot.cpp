// The autopilot's steps from the environment, its pictures of windows and its lines on stderr.
#include "skin/Autopilot.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

namespace fexo {

bool AutopilotActive() { return qEnvironmentVariableIsSet("FEXO_AUTOPILOT"); }

// Example: " btn_Step2; ;grab=a.png" yields "btn_Step2" and "grab=a.png".
QStringList AutopilotSteps() {
  QStringList steps;
  for (const QString& step : qEnvironmentVariable("FEXO_AUTOPILOT").split(QLatin1Char(';'))) {
    if (!step.trimmed().isEmpty()) steps << step.trimmed();
  }
  return steps;
}

bool AutopilotGrab(QWidget* window, const QString& step) {
  const QString key = QStringLiteral("grab=");
  if (!step.startsWith(key)) return false;
  // grab gives a rectangle. Painting it onto a transparent image clipped to the window's mask
  // leaves pixels outside the shape transparent. With no mask, the whole picture is drawn.
  const QPixmap picture = window->grab();
  QImage shaped(picture.size(), QImage::Format_ARGB32);
  shaped.fill(Qt::transparent);
  QPainter painter(&shaped);
  if (!window->mask().isEmpty()) painter.setClipRegion(window->mask());
  painter.drawPixmap(0, 0, picture);
  painter.end();
  // The file name is everything after "grab=". An empty name fails to save and is reported as
  // such.
  const QString file = step.mid(key.size());
  AutopilotReport(QStringLiteral("autopilot: %1 %2")
                      .arg(shaped.save(file, "PNG") ? "saved" : "could not save", file));
  return true;
}

void AutopilotReport(const QString& what) {
  // The flush pushes the line out before the process goes on or ends.
  std::fprintf(stderr, "tovFeXo %s\n", what.toLocal8Bit().constData());
  std::fflush(stderr);
}

}  // namespace fexo
