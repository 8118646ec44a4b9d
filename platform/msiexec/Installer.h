// Installing a package and removing an installed product, each all or nothing.
#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/msiexec/Arguments.h"
#include "platform/msiexec/DesktopEntry.h"
#include "platform/msiexec/Package.h"

namespace fexo::msiexec {

// The installer's exit codes.
inline constexpr int kSuccess = 0;
inline constexpr int kUserExit = 1602;
inline constexpr int kInstallFailure = 1603;
inline constexpr int kUnknownProduct = 1605;
inline constexpr int kAnotherInstallation = 1618;
inline constexpr int kBadPackage = 1619;
inline constexpr int kInvalidCommandLine = 1639;

// A process exit status keeps only the low 8 bits of a code: 1602 -> 66, 1603 -> 67,
// 1605 -> 69, 1618 -> 82, 1619 -> 83, 1639 -> 103. All stay distinct and non-zero; the message on
// stderr names the full code.
constexpr int ExitStatus(int code) { return code & 0xFF; }

// /X names a product that has no installation record (exit code 1605).
class NotInstalled : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Another installation or removal holds the machine's installer lock (exit code 1618).
class AnotherInstallation : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the two actions do, each under the machine's installer lock and after the journal that a
// killed run left has been carried out (Journal.h); neither changes anything it did not create.
//  /I installs the package: its files, its desktop entries whose conditions hold, a copy of the
//     package and of this program for the removal, the record of it all, and last the files the
//     package marks so. Any failure undoes every change (Transaction.h, Package.h).
//  /X removes exactly what the record of the product lists, then the record; folders only when
//     they are empty.
// Takes the lock, finishes or undoes what a killed run left, runs the action and turns its
// outcome into the installer code, with the reason on `log`. A journal that cannot be carried
// out ends the run naming what stays, and is set aside, so that it refuses no later run.
int Run(const Arguments& args, std::ostream& log);

// The entry a package entry stands for, its placeholders filled in from `values`; an uninstall
// entry runs `uninstall`. Throws InstallError for a text no entry can carry. Also what the
// system package's files are made from, so that both installations offer the same entries.
DesktopEntry BuildEntry(const PackageEntry& e, const Properties& values,
                        const std::vector<std::string>& uninstall);

}  // namespace fexo::msiexec
