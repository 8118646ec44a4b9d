// A start of the hand-off channel without a window, for tests and benchmarks: hands its path to
// the receiver, or becomes the receiver and records every payload it accepts.
//   handoff_peer <folder> <path> [<send limit ms> [<log file>]]
// Exit codes: 0 handed off (or receiver ended), 2 hand-off failed, 64 bad arguments.
// A receiver writes its own path and then every accepted payload to the log, each record as
// "<byte count>:<bytes>\n", and prints "receiver" on its standard output once it listens.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "handoff/HandOffChannel.h"

namespace {

void Record(std::ofstream& log, const std::string& payload) {
  log << payload.size() << ':' << payload << '\n';
  log.flush();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: handoff_peer <folder> <path> [<send limit ms> [<log file>]]\n");
    return 64;
  }
  QCoreApplication app(argc, argv);
  fexo::HandOffChannel::Options options;
  options.folder = argv[1];
  if (argc > 3) options.sendLimit = std::chrono::milliseconds(std::stoll(argv[3]));
  std::ofstream log;
  if (argc > 4) log.open(argv[4], std::ios::binary | std::ios::app);

  fexo::HandOffChannel channel(options);
  channel.SetMessageHandler([&log](const std::string& payload) { Record(log, payload); });
  try {
    if (channel.HandOffOrListen(argv[2]) == fexo::HandOffChannel::Outcome::kHandedOff) return 0;
  } catch (const fexo::HandOffError& e) {
    std::fprintf(stderr, "handoff_peer: %s\n", e.what());
    return 2;
  }
  Record(log, argv[2]);
  std::printf("receiver\n");
  std::fflush(stdout);
  return QCoreApplication::exec();
}
