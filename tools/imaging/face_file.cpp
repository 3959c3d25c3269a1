/*
 * Loads and stores a face as raw bytes, leaving file access to the capped reader and the atomic
 * writer and the channel order to the face conversions. Reading turns each kind of failure into a
 * message that starts with the path, and converts only once the length is proven exact.
 */
#include "face_file.h"

#include <cstring>
#include <string>

#include "formats/atomic_file.h"
#include "formats/capped_file.h"

namespace vellum {

Result<Face> readFaceFile(const std::filesystem::path& path) {
  const std::string context = "cannot read pixel file " + path.string() + ": ";
  const CappedFile file = readCappedFile(path, kFaceBytes, CappedRead::kSizeSeen);
  const std::string wrongSize =
      context + "expected " + std::to_string(kFaceBytes) + " bytes, found ";
  if (!file.ok()) {
    switch (file.error->fault) {
      case CappedFileFault::kNotRegular:
        return Status::error(context +
                             (file.error->isDirectory ? "is a directory" : "not a regular file"));
      case CappedFileFault::kTooLarge:
        return Status::error(wrongSize + std::to_string(file.error->size));
      case CappedFileFault::kOpen:
      case CappedFileFault::kStat:
      case CappedFileFault::kRead:
        break;
    }
    // Only the open, stat and read faults get here; their `error` holds an errno value.
    return Status::error(context + std::strerror(file.error->error));
  }
  if (file.sizeSeen != kFaceBytes) return Status::error(wrongSize + std::to_string(file.sizeSeen));
  // The size seen was right but fewer bytes arrived, so this needs its own message: "expected
  // 65536 bytes, found 65536" would explain nothing.
  if (file.bytes.size() != kFaceBytes) return Status::error(context + "it shrank while being read");
  // A fixed-extent span requires exactly kFaceBytes elements, which the two checks above ensure.
  return faceFromBytes(std::span<const std::uint8_t, kFaceBytes>(
      reinterpret_cast<const std::uint8_t*>(file.bytes.data()), kFaceBytes));
}

Status writeFaceFile(std::span<const std::uint32_t, kFacePixels> face,
                     const std::filesystem::path& path) {
  const FaceBytes bytes = faceToBytes(face);
  return writeFileAtomically(path, bytes);
}

}  // namespace vellum
