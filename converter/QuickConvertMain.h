// The start "tovFeXo --convert-here FORMAT PATH...": a quick conversion beside the sources.
#pragma once

#include <string_view>

namespace fexo {

inline constexpr std::string_view kConvertHereOption = "--convert-here";

// Converts the pictures the paths name (a folder's as the window's hand-off walks it) into
// FORMAT, each into its own folder, with the window's remembered options; or hands them to the
// quick conversion already running. Shows progress and the end in a small window when there is
// a display, tells the end over the desktop's notifications when the session bus offers them,
// and always on stderr. Returns the exit code: 0 when every file was converted (or left as it
// was), 1 when any failed or a path brought no file, 2 for a bad command line.
int QuickConvertMain(int argc, char* argv[]);

}  // namespace fexo
