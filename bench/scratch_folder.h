#pragma once

#include <filesystem>

#include "temporary_folder.h"

namespace vellum::bench {

// The tests' folder and file helpers, which the benchmarks share.
using testing::patternedPixelFile;
using testing::readFile;
using testing::TemporaryFolder;
using testing::writeFile;

// The folder the benchmarks put their worlds and files in: $VELLUM_BENCH_SCRATCH when set,
// otherwise the system's temporary folder; always an absolute path.
std::filesystem::path scratchRoot();

}  // namespace vellum::bench
