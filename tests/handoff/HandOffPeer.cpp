// A start of the hand-off channel without a window, for tests and benchmarks: hands its path to
// the receiver, or becomes the receiver and records every payload it accepts.
//   handoff_peer <folder> <path> [<send limit ms> [<log file>]]
//   handoff_peer --flood <folder> <count>
// Exit codes: 0 handed off (or receiver ended), 2 hand-off failed, 3 flood not possible here,
// 64 bad arguments.
// A receiver writes its own path and then every accepted payload to the log, each record as
// "<byte count>:<bytes>\n", and prints "receiver" on its standard output once it listens. A
// payload "/busy/<ms>" makes it record the payload and then keep its thread busy that long, as a
// window does that is stuck in a long step.
// A flood opens <count> connections to the receiver that never send anything, prints
// "flooded <count>" and holds them until its standard input ends.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "handoff/HandOffChannel.h"
#include "platform/ProcessLimits.h"

namespace {

void Record(std::ofstream& log, const std::string& payload) {
  log << payload.size() << ':' << payload << '\n';
  log.flush();
}

void ActOn(const std::string& payload) {
  static const std::string kBusy = "/busy/";
  if (payload.rfind(kBusy, 0) == 0) {
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::stoll(payload.substr(kBusy.size()))));
  }
}

// One connection that is left waiting; -1 when the receiver could not take it just now.
int ConnectIdle(const std::string& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ||
      errno == EINPROGRESS) {
    return fd;
  }
  ::close(fd);
  return -1;
}

int Flood(const std::string& folder, int count) {
  if (fexo::platform::RaiseOpenFileLimit() < count + 64) {
    std::fprintf(stderr, "handoff_peer: cannot hold %d connections here\n", count);
    return 3;
  }
  const std::string socketPath = folder + "/" + std::string(fexo::HandOffChannel::kIdentifier);
  std::vector<int> held;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (static_cast<int>(held.size()) < count && std::chrono::steady_clock::now() < deadline) {
    const int fd = ConnectIdle(socketPath);
    if (fd >= 0) {
      held.push_back(fd);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // backlog full or not listening
    }
  }
  std::printf("flooded %zu\n", held.size());
  std::fflush(stdout);
  char byte = 0;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  for (const int fd : held) ::close(fd);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 4 && std::string(argv[1]) == "--flood") return Flood(argv[2], std::atoi(argv[3]));
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: handoff_peer <folder> <path> [<send limit ms> [<log file>]]\n"
                 "       handoff_peer --flood <folder> <count>\n");
    return 64;
  }
  fexo::platform::RaiseOpenFileLimit();
  QCoreApplication app(argc, argv);
  fexo::HandOffChannel::Options options;
  options.folder = argv[1];
  if (argc > 3) options.sendLimit = std::chrono::milliseconds(std::stoll(argv[3]));
  std::ofstream log;
  if (argc > 4) log.open(argv[4], std::ios::binary | std::ios::app);

  fexo::HandOffChannel channel(options);
  channel.SetMessageHandler([&log](const std::string& payload) {
    Record(log, payload);
    ActOn(payload);
    return std::string();
  });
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
