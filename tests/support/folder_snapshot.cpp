/*
 * Records a folder tree as a map from path to mode and bytes, and compares two such maps by name.
 */
#include "folder_snapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "temporary_folder.h"

namespace vellum::testing {

FolderSnapshot snapshot(const std::filesystem::path& folder) {
  FolderSnapshot entries;
  auto add = [&](const std::filesystem::path& path) {
    struct stat status {};
    // lstat does not follow links, so a symbolic link is recorded with its own mode and no bytes.
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    std::string bytes = S_ISREG(status.st_mode) ? readFile(path) : std::string();
    // For the folder /tmp/w the keys are "w", "w/a" and so on.
    entries[std::filesystem::relative(path, folder.parent_path()).string()] = {status.st_mode,
                                                                               bytes};
  };
  add(folder);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    add(entry.path());
  }
  return entries;
}

std::string differences(const FolderSnapshot& before, const FolderSnapshot& after) {
  std::string found;
  for (const auto& [name, entry] : before) {
    auto other = after.find(name);
    // One reason is given per name, the first that applies: a changed mode hides changed bytes.
    if (other == after.end()) {
      found += " removed " + name + ";";
    } else if (other->second.first != entry.first) {
      found += " mode of " + name + ";";
    } else if (other->second.second != entry.second) {
      found += " bytes of " + name + ";";
    }
  }
  for (const auto& [name, entry] : after) {
    if (before.count(name) == 0) found += " added " + name + ";";
  }
  return found;
}

}  // namespace vellum::testing
