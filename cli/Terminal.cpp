// What the batch converter asks of the terminal it writes to.
#include "cli/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace fexo::cli {

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

int TerminalColumns(std::FILE* stream) {
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace fexo::cli
