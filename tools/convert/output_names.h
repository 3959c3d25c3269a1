// How vellum-convert names the files it writes.
#pragma once

#include <filesystem>
#include <vector>

#include "vellum/result.h"

namespace vellum {

// The base name of a poster's files for the output argument `out`: `out` without a trailing
// ".bin", so "art/poster.bin" and "art/poster" both give "art/poster" (formats/poster_manifest.h
// names the files after it).
std::filesystem::path posterBase(const std::filesystem::path& out);

// The output argument for `input` when converting into `directory`: "<directory>/<stem>.bin".
std::filesystem::path outputInDirectory(const std::filesystem::path& directory,
                                        const std::filesystem::path& input);

// An error naming the first of `outputs` whose name is longer than a file system allows, so
// that it can fail before any work.
Status checkNameLengths(const std::vector<std::filesystem::path>& outputs);

}  // namespace vellum
