// Where the running program is, for what it finds beside itself (its mods, its picture module).
// POSIX only.
#pragma once

#include <sys/auxv.h>

#include <filesystem>
#include <system_error>

namespace vellum {

// The running program's own file: /proc/self/exe, or without /proc the path the kernel started it
// by (AT_EXECFN, made absolute against the working folder); empty when neither tells.
inline std::filesystem::path runningProgramFile() {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && program.is_absolute()) return program;
  // getauxval() answers the string's address as a number.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (started == nullptr || *started == '\0') return {};
  program = std::filesystem::absolute(started, error);
  return error ? std::filesystem::path() : program.lexically_normal();
}

}  // namespace vellum
