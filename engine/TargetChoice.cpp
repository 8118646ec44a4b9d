// Choosing a converted file's target under the index or overwrite policy and putting it there.
#include "engine/TargetChoice.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "engine/OutputNaming.h"
#include "platform/Path.h"

namespace fexo {

namespace {

std::string CanonicalFolder(const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path resolved =
      std::filesystem::weakly_canonical(folder.empty() ? std::string(".") : folder, ec);
  return ec ? folder : resolved.string();
}

}  // namespace

// Any failure to look other than a missing name (a name too long, no access) is left to the
// placing, which then fails with that reason.
bool TargetNameTaken(const std::string& fullPath) {
  struct stat info {};
  return ::lstat(fullPath.c_str(), &info) == 0;
}

std::string TRunNames::FolderKey(const std::string& folder) const {
  const auto it = resolved_.find(folder);
  if (it != resolved_.end()) return it->second;
  return resolved_.emplace(folder, CanonicalFolder(folder)).first->second;
}

std::string TRunNames::Key(const std::string& p) const {
  return path::Join(FolderKey(path::FolderWithoutSeparator(p)), path::FileName(p));
}

void TRunNames::AddSource(const std::string& p) { ++pending_[Key(p)]; }

void TRunNames::SourceDone(const std::string& p) {
  const auto it = pending_.find(Key(p));
  if (it != pending_.end() && --it->second <= 0) pending_.erase(it);
}

int TRunNames::PendingReaders(const std::string& p) const { return PendingReadersOfKey(Key(p)); }

int TRunNames::PendingReadersOfKey(const std::string& key) const {
  const auto it = pending_.find(key);
  return it == pending_.end() ? 0 : it->second;
}

void TRunNames::AddWritten(const std::string& p) { written_.insert(Key(p)); }

bool TRunNames::WrittenByRun(const std::string& p) const { return WrittenKey(Key(p)); }

bool TRunNames::WrittenKey(const std::string& key) const { return written_.count(key) > 0; }

int TRunNames::FirstIndexToTry(const std::string& plainKey) const {
  const auto it = nextIndex_.find(plainKey);
  return it == nextIndex_.end() ? 0 : it->second;
}

void TRunNames::TakenUpTo(const std::string& plainKey, int index) const {
  int& next = nextIndex_[plainKey];
  next = std::max(next, index + 1);
}

std::string PlainTarget(const std::string& folder, const std::string& name) {
  return FullTargetPath(folder, name);
}

TargetOutcome PlaceTarget(TTargetFile& file, const std::string& folder, const std::string& name,
                          TNamePolicy policy, const std::string& ownSource,
                          const TRunNames& names) {
  const bool overwrite = policy == TNamePolicy::Overwrite;
  TargetOutcome out;
  out.target = PlainTarget(folder, name);
  if (policy == TNamePolicy::Skip) {
    // Taken exclusively: a file that appeared since the work started is left as it is too.
    const int error = file.PlaceAt(out.target, false);
    out.placed = error == 0;
    out.existing = error == EEXIST;
    if (error != 0) file.Discard();
    if (error != 0 && !out.existing) out.error = WriteFailure(out.target, SystemErrorText(error));
    return out;
  }
  const std::string ownKey = ownSource.empty() ? std::string() : names.Key(ownSource);
  const std::string folderKey = names.FolderKey(path::FolderWithoutSeparator(out.target));
  // A name the run must not take: another file still reads it, or the run wrote it already.
  auto heldByRun = [&](const std::string& full) {
    const std::string key = path::Join(folderKey, path::FileName(full));
    const int readers = names.PendingReadersOfKey(key) - (key == ownKey ? 1 : 0);
    return readers > 0 || names.WrittenKey(key);
  };

  if (overwrite) {
    if (!heldByRun(out.target)) {
      platform::TrashKept kept;
      const int error = file.PlaceAt(out.target, true, &kept);
      out.placed = error == 0;
      if (out.placed && kept.way != platform::TrashKept::Way::None) {
        out.trashedTo = kept.trashedTo;
      } else if (out.placed && !kept.reason.empty()) {
        out.notTrashed = "replaced without the Trash: " + kept.reason;
      }
      if (!out.placed) {
        out.error = WriteFailure(out.target, SystemErrorText(error));
        file.Discard();
      }
      return out;
    }
    out.note = "\"" + out.target + "\" " +
               (names.WrittenByRun(out.target)
                    ? std::string("was already written by this run")
                    : std::string("is still to be read by another file of this run"));
  }

  const std::string plain = out.target;
  const std::string plainKey = path::Join(folderKey, path::FileName(plain));
  // The search starts after the indices found taken before; while every index it passes is taken
  // for good (not merely held by a file still to be read), the next search may start after them.
  bool takenSoFar = true;
  for (int k = names.FirstIndexToTry(plainKey); k <= kMaxIndex; ++k) {
    const std::string candidate = k == 0 ? plain : PlainTarget(folder, IndexedName(name, k));
    if (k == 0 && overwrite) {  // held by the run, as found above
      takenSoFar = false;
      continue;
    }
    const bool taken = TargetNameTaken(candidate) ||
                       names.WrittenKey(path::Join(folderKey, path::FileName(candidate)));
    if (taken || heldByRun(candidate)) {
      if (taken && takenSoFar) names.TakenUpTo(plainKey, k);
      takenSoFar = takenSoFar && taken;
      continue;
    }
    const int error = file.PlaceAt(candidate, false);
    if (error == EEXIST) {  // taken meanwhile by another run or program
      if (takenSoFar) names.TakenUpTo(plainKey, k);
      continue;
    }
    if (error == 0 && takenSoFar) names.TakenUpTo(plainKey, k);
    out.target = candidate;
    if (error != 0) {
      out.error = WriteFailure(candidate, SystemErrorText(error));
      out.note.clear();
      file.Discard();
      return out;
    }
    out.placed = true;
    if (!out.note.empty()) out.note += "; written as \"" + path::FileName(candidate) + "\"";
    return out;
  }
  out.error =
      WriteFailure(plain, "every indexed name up to " + std::to_string(kMaxIndex) + " is taken");
  out.note.clear();
  file.Discard();
  return out;
}

}  // namespace fexo
