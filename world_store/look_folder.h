// The temporary folders a look at a world (a read that writes nothing to it) keeps LevelDB's own
// writes in: "vellum-look-<pid>-XXXXXX", the pid its maker's. A process killed during a look
// leaves its folder behind; the next look made in the same place removes it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace look_folder {

// How old a folder named without a pid ("vellum-look-XXXXXX", as earlier versions named them)
// must be to count as left behind: no look lasts that long.
inline constexpr std::chrono::hours kUnnamedOwnerAge{24};

// Makes a new look folder under parent, readable by its owner only, after removing the ones
// left there by processes that are gone (removeLeftBehind). Sets *folder to its path (to the
// name tried on failure). Returns 0, or -1 with errno set.
int make(const std::filesystem::path& parent, std::string* folder);

// Removes each folder directly under parent that a look left behind: named
// vellum-look-<pid>-XXXXXX where no process <pid> runs, or vellum-look-XXXXXX and last changed
// more than kUnnamedOwnerAge ago. Only folders themselves, never links, and on POSIX only those
// of this process's user; nothing else is touched, and what cannot be removed stays.
void removeLeftBehind(const std::filesystem::path& parent);

// Whether no process of number pid runs (false when that cannot be told). Per platform.
bool processIsGone(long pid);

// This process's number. Per platform.
long currentProcess();

// Whether the folder at path belongs to this process's user (always true where folders in the
// temporary folder are the user's own). Per platform.
bool ownedByThisUser(const std::filesystem::path& path);

}  // namespace look_folder
