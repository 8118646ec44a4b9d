// The artwork generator: fexo_artwork <resources folder> [group...] draws all groups or the named
// ones.
#include <QGuiApplication>
#include <cstdio>

#include "tools/artwork/Artwork.h"

int main(int argc, char* argv[]) {
  // Drawing needs no screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Constructed only after the platform variable is set, because the platform plugin is chosen
  // here; a value the caller already set is kept.
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: fexo_artwork <resources folder> [group...]\ngroups:");
    for (const auto& [name, draw] : fexo::artwork::Groups())
      std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  int failures = 0;
  for (const auto& [name, draw] : fexo::artwork::Groups()) {
    // With only the folder given, every group is drawn; otherwise a group is drawn when some
    // argument equals its name, and arguments naming no group are ignored without notice.
    bool wanted = argc == 2;
    for (int i = 2; i < argc; ++i) wanted = wanted || name == argv[i];
    if (!wanted) continue;
    if (!draw(dir)) {
      std::fprintf(stderr, "fexo_artwork: could not write the %s pictures\n", name.c_str());
      ++failures;
    } else {
      std::printf("drew %s\n", name.c_str());
    }
  }
  return failures ? 1 : 0;
}
