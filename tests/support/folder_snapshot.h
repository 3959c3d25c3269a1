// A folder's every entry as it is on disk, to tell that a command left it byte for byte and mode
// for mode as it was.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>

namespace vellum::testing {

// Each entry's path (relative to the folder's parent, so the folder itself is one), its mode, and
// for a regular file its bytes.
using FolderSnapshot = std::map<std::string, std::pair<unsigned, std::string>>;

// Every entry under folder, and folder itself. Fails the test for an entry it cannot look at.
FolderSnapshot snapshot(const std::filesystem::path& folder);

// The names whose mode or bytes differ between before and after, or that only one holds
// (" removed NAME; mode of NAME; bytes of NAME; added NAME;"); empty when they are alike.
std::string differences(const FolderSnapshot& before, const FolderSnapshot& after);

}  // namespace vellum::testing
