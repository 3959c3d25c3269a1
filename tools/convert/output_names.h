// How vellum-convert names the files it writes.
#pragma once

#include <filesystem>
#include <vector>

#include "vellum/result.h"

namespace vellum {

// What an output argument's name says is written to it.
enum class OutputKind {
  kPixelFile,  // ".bin" or no suffix
  kPng,        // ".png": a PNG of the face, as --preview writes it
};

// The kind of output `out` names, or a usage error that lists the suffixes there are. "-"
// (standard output) is a pixel file. `poster`: the faces of a poster, which are pixel files
// (BASE-<row>-<column>.bin), and never standard output.
Result<OutputKind> outputKindOf(const std::filesystem::path& out, bool poster);

// Ok when the folder `out` goes into exists (checked before any decoding), else an error naming
// it; standard output, FIFOs and devices need none.
Status checkOutputFolder(const std::filesystem::path& out);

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
