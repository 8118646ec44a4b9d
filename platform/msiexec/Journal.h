// The journal of the installation or removal in progress: on disk in the all-users data folder,
// replaced as a whole (never half written) before each change it announces, so that a run that
// was killed is undone (an installation) or finished (a removal) by the next run.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/msiexec/Arguments.h"

namespace fexo::msiexec {

struct JournalEntry {
  enum class Kind { kFolder, kFile };
  Kind kind = Kind::kFile;
  std::string path;
};

// An installation lists what it is about to create, in order; a removal lists, before its first
// change, everything it is going to remove.
struct Journal {
  Action action = Action::kInstall;
  std::string product;
  std::vector<JournalEntry> entries;
};

inline constexpr std::size_t kMaxJournalSize = 4 << 20;

std::string JournalText(const Journal& journal);
// Throws InstallError for a text that is not a journal.
Journal ParseJournal(std::string_view text);

// The name under which a file is written before it is renamed into place: hidden, beside it.
std::string TemporaryBeside(const std::string& path);

// The machine's one journal file.
class JournalFile {
 public:
  explicit JournalFile(const std::string& appDataFolder);
  const std::string& Path() const { return path_; }
  bool Exists() const;
  // Throws InstallError naming the journal when it cannot be read or is damaged.
  Journal Read() const;
  // Replaces the journal as a whole; throws InstallError naming the file.
  void Write(const Journal& journal);
  // Deletes the journal (and a temporary one left by a killed writer); throws InstallError.
  void Remove();
  // Moves the journal aside under a new name beside it, which it returns, so that no later run
  // acts on it; throws InstallError naming the journal when it cannot be moved.
  std::string SetAside();

 private:
  std::string path_;
};

// What an undo left where it was, and why.
struct Leftover {
  std::string path;
  std::string reason;
};

// Undoes an unfinished installation: every file and folder its journal lists, last first. What
// is not there is done, whatever the file system answers when asked to remove it (a read-only
// one refuses even that). Returns what stays, also told on `log`.
std::vector<Leftover> UndoInstallation(const Journal& journal, std::ostream& log);
// Carries out a removal's journal; what is not there is done. Throws InstallError for a file
// that cannot be removed.
void CarryOutRemoval(const Journal& journal, std::ostream& log);

// Deletes the temporaries that a killed installation left beside the files its journal lists
// (a copy cut short leaves one, as large as the file) and nothing else: only while no installer
// runs (the installer's lock is taken for it; when another process holds it, nothing is done),
// and only regular files of the journal's owner. The journal stays: the next installer run
// undoes the rest. For the program's start, which must not wait for that run. Returns what was
// deleted.
std::vector<std::string> DeleteTemporariesOfKilledRun(const std::string& appDataFolder);

// A test hook: with FEXO_MSIEXEC_STOP_AFTER=k in the environment the process kills itself with
// SIGKILL at its k-th step (a journal written, a file or folder created or removed), as a power
// cut or `kill -9` would end it there.
void StopPoint();

}  // namespace fexo::msiexec
