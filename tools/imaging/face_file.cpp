#include "face_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "atomic_file.h"

namespace vellum {

Result<Face> readFaceFile(const std::filesystem::path& path) {
  const std::string context = "cannot read pixel file " + path.string();
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    return Status::error(context + ": is a directory");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::error(context + ": " + std::strerror(errno));
  FaceBytes bytes;
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::streamsize got = in.gcount();
  if (got != static_cast<std::streamsize>(bytes.size()) || in.peek() != EOF) {
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return Status::error(context + ": expected " + std::to_string(kFaceBytes) + " bytes, found " +
                         (error ? std::string("an unknown number") : std::to_string(size)));
  }
  return faceFromBytes(bytes);
}

Status writeFaceFile(std::span<const std::uint32_t, kFacePixels> face,
                     const std::filesystem::path& path) {
  const FaceBytes bytes = faceToBytes(face);
  return writeFileAtomically(path, bytes);
}

}  // namespace vellum
