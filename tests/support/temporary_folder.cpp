/*
 * Makes uniquely named folders for tests and removes them again, and reads and writes whole files.
 * A folder enters a process-wide set once it exists and leaves it in its destructor; an exit
 * handler removes those still in the set. A mutex guards the set, since tests may make folders
 * from several threads.
 */
#include "temporary_folder.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>

#include "file_access.h"

namespace vellum::testing {
namespace {

int currentProcess() {
#ifdef _WIN32
  return ::_getpid();
#else
  return ::getpid();
#endif
}

void removeFolder(const std::filesystem::path& path) {
  // Runs from a destructor and at exit, where nobody could handle a failure, so errors are
  // dropped. The owner's permissions come back first because removing entries needs to list and
  // change the folder.
  std::error_code ignored;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path, ignored);
}

// The folders made and not yet removed, with the process that made them: a forked child that
// exits leaves its parent's folders alone.
struct LiveFolders {
  std::mutex mutex;
  std::set<std::filesystem::path> paths;
  int owner = currentProcess();
};

LiveFolders& liveFolders() {
  // Never destroyed, so that folders removed by late destructors still find it.
  static LiveFolders* const folders = [] {
    auto* made = new LiveFolders();
    // Registered once, when the first folder is made. By the time the handler calls liveFolders()
    // the static is set, so it gets the same object.
    std::atexit([] {
      LiveFolders& live = liveFolders();
      std::lock_guard lock(live.mutex);
      if (live.owner != currentProcess()) return;
      for (const std::filesystem::path& path : live.paths) removeFolder(path);
      live.paths.clear();
    });
    return made;
  }();
  return *folders;
}

}  // namespace

TemporaryFolder::TemporaryFolder(const std::filesystem::path& parent, const std::string& stem) {
  std::filesystem::create_directories(parent);
  std::string pattern = (parent / (stem + "-XXXXXX")).string();
  // The pattern is passed by pointer and read back as the folder's path. On failure the
  // constructor throws before anything is registered, and no destructor runs.
  if (file_access::makeTemporaryFolder(&pattern) != 0) {
    throw std::runtime_error("cannot make a folder under " + parent.string());
  }
  path_ = pattern;
  LiveFolders& live = liveFolders();
  std::lock_guard lock(live.mutex);
  live.paths.insert(path_);
}

TemporaryFolder::~TemporaryFolder() {
  // Removed before it is unregistered: if the process exits in between, the handler removes it
  // again, and a missing folder is no error there.
  removeFolder(path_);
  LiveFolders& live = liveFolders();
  std::lock_guard lock(live.mutex);
  live.paths.erase(path_);
}

std::filesystem::path systemTemporaryParent() {
  std::error_code error;
  // With an error_code the check gives false instead of throwing, which leads to the fallback.
  return std::filesystem::is_directory("/tmp", error) ? std::filesystem::path("/tmp")
                                                      : std::filesystem::temp_directory_path();
}

std::filesystem::path memoryTemporaryParent() {
  std::error_code error;
  return std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm")
                                                          : std::filesystem::temp_directory_path();
}

std::vector<std::string> TemporaryFolder::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write that fails only then, as on a full disk, still shows in
  // the check below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string patternedPixelFile(unsigned variant) {
  std::string bytes(kFaceBytes, '\0');
  for (unsigned i = 0; i < kFaceBytes / 4; ++i) {
    // Unsigned arithmetic wraps, so the bytes are the same on every run. Pixel 1 of variant 0 has
    // the value 0x9E3779B1 and the bytes B1 79 01 9E; pixels 0, 3, 6 and so on get alpha 0.
    unsigned value = (i * 2654435761u) ^ (variant * 40503u);
    bytes[4 * i + 0] = static_cast<char>(value);
    bytes[4 * i + 1] = static_cast<char>(value >> 8);
    bytes[4 * i + 2] = static_cast<char>(i + variant);
    bytes[4 * i + 3] = static_cast<char>(i % 3 == 0 ? 0x00 : (value >> 24));
  }
  return bytes;
}

}  // namespace vellum::testing
