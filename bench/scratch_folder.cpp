/*
 * Picks the benchmarks' scratch directory; an empty variable counts as unset, and a relative one
 * is resolved against the working directory.
 */
#include "scratch_folder.h"

#include <cstdlib>

namespace vellum::bench {

std::filesystem::path scratchRoot() {
  const char* configured = std::getenv("VELLUM_BENCH_SCRATCH");
  if (configured != nullptr && *configured != '\0') return std::filesystem::absolute(configured);
  return std::filesystem::temp_directory_path();
}

}  // namespace vellum::bench
