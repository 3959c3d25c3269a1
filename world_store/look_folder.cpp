/*
 * Sweeps away the folders of earlier looks, then makes a new one. make() puts this process's
 * number into the new name, and that number is what a later sweep judges the folder by. An entry
 * goes only when its prefix, its file type, its owner and then the pid or age behind its name all
 * agree; doubt about any of these leaves it in place.
 */
#include "look_folder.h"

#include <cctype>
#include <string_view>
#include <system_error>

#include "file_access.h"

namespace look_folder {
namespace {

constexpr std::string_view kPrefix = "vellum-look-";
constexpr std::size_t kUniqueLength = 6;  // the XXXXXX

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

bool alphanumeric(std::string_view text) {
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

// Whether a folder named name was left behind by a look, going by its name and its age.
bool leftBehind(std::string_view name, const std::filesystem::path& path) {
  if (!name.starts_with(kPrefix) || name.size() < kPrefix.size() + kUniqueLength) return false;
  const std::string_view unique = name.substr(name.size() - kUniqueLength);
  if (!alphanumeric(unique)) return false;
  // What stands between the prefix and the unique part; the length check above keeps this size
  // from wrapping. In vellum-look-4711-a1B2c3 it is 23 - 12 - 6 = 5 characters, "4711-".
  const std::string_view middle =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kUniqueLength);
  if (middle.empty()) {
    std::error_code error;
    const auto changed = std::filesystem::last_write_time(path, error);
    return !error && std::filesystem::file_time_type::clock::now() - changed > kUnnamedOwnerAge;
  }
  if (!middle.ends_with('-')) return false;
  const std::string_view digits = middle.substr(0, middle.size() - 1);
  // Nine digits fit even a 32-bit long, so stol cannot throw; a folder with a longer number stays.
  if (!allDigits(digits) || digits.size() > 9) return false;
  return processIsGone(std::stol(std::string(digits)));
}

}  // namespace

void removeLeftBehind(const std::filesystem::path& parent) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(parent, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::filesystem::path& path = entry->path();
    const std::string name = path.filename().string();
    if (!name.starts_with(kPrefix)) continue;
    // Kept apart from error, which ends the loop once set: one unreadable entry must not stop the
    // sweep.
    std::error_code statusError;
    if (std::filesystem::symlink_status(path, statusError).type() !=
            std::filesystem::file_type::directory ||
        !ownedByThisUser(path) || !leftBehind(name, path)) {
      continue;
    }
    // remove_all removes links met inside, never what they point at.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
}

int make(const std::filesystem::path& parent, std::string* folder) {
  removeLeftBehind(parent);
  *folder =
      (parent / (std::string(kPrefix) + std::to_string(currentProcess()) + "-XXXXXX")).string();
  return file_access::makeTemporaryFolder(folder);
}

}  // namespace look_folder
