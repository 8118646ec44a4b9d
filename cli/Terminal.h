// What the batch converter asks of the terminal it writes to.
#pragma once

#include <cstdio>

namespace fexo::cli {

// True when the stream writes to a terminal (not a file or a pipe).
bool IsTerminal(std::FILE* stream);

// The terminal's width in columns; 80 when it cannot be told.
int TerminalColumns(std::FILE* stream);

}  // namespace fexo::cli
