/*
 * Explains in words what is found at a path where raw pixels are expected. One look opens the
 * file, reads its size and as much of its start as is needed to tell its format, and leaves the
 * result in a PixelFileLook. The refusal and the size warning are worked out from that look
 * without touching the file again, and both stay silent once it holds a problem. Explaining a
 * failed call takes a fresh look instead.
 */
#include "pixel_file_check.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "display_name.h"
#include "file_access.h"
#include "picture_signatures.h"
#include "vellum/face_size.h"

namespace vellum::hostapp {
namespace {

std::string typeProblem(file_access::FileType type) {
  using file_access::FileType;
  if (type == FileType::kDirectory) return "is a folder, not a file";
  if (type == FileType::kFifo) return "is a FIFO, not a regular file";
  if (type == FileType::kCharacterDevice) return "is a character device, not a regular file";
  if (type == FileType::kBlockDevice) return "is a block device, not a regular file";
  if (type == FileType::kSocket) return "is a socket, not a regular file";
  return "is not a regular file";
}

// ENOENT alone does not tell a missing file from a link whose target is missing, so the path is
// examined a second time without following links.
std::string openProblem(const std::string& path, int error) {
  file_access::FileStatus link;
  if (error == ENOENT && file_access::statusOfPath(path, /*followLinks=*/false, &link) == 0 &&
      link.type == file_access::FileType::kSymbolicLink) {
    return "is a symbolic link to a file that does not exist";
  }
  if (error == ENOENT) return "does not exist";
  if (error == EACCES) return "cannot be read: permission denied";
  return std::string("cannot be opened: ") + std::strerror(error);
}

// "65,536" for 65536.
std::string withCommas(std::uint64_t number) {
  std::string digits = std::to_string(number);
  // Works from the right, so the digits still to be split keep their positions: 1234567 becomes
  // 1234,567 and then 1,234,567. Stopping at 3 keeps 123 from getting a leading comma.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace

PixelFileLook lookAtPixelFile(const std::string& path) {
  PixelFileLook look;
  const file_access::RegularFile file = file_access::openRegularFile(path);
  switch (file.refusal) {
    case file_access::OpenRefusal::kNone: {
      // Set only for a file that opened. Every other outcome leaves size at 0, so a reader must
      // test problem first or a missing file passes for an empty one.
      look.size = file.status.size;
      // Most pixel files begin with no signature's first bytes: their lead settles it.
      std::vector<std::uint8_t> head(kSignatureLeadBytes);
      head.resize(file_access::readUpTo(file.descriptor, head.data(), head.size()));
      if (mayHaveSignature(head)) {
        const std::size_t lead = head.size();
        head.resize(kSignatureBytes);
        // Reads on behind the 16 bytes already held, for up to 65,520 more, then cuts head to what
        // was really read so that no zero padding is examined.
        head.resize(lead +
                    file_access::readUpTo(file.descriptor, head.data() + lead, head.size() - lead));
        look.format = recognisedFormat(head, look.size);
      }
      file_access::closeFile(file.descriptor);
      break;
    }
    case file_access::OpenRefusal::kDidNotOpen:
      look.problem = openProblem(path, file.error);
      break;
    case file_access::OpenRefusal::kNotExamined:
      look.problem = std::string("cannot be examined: ") + std::strerror(file.error);
      break;
    case file_access::OpenRefusal::kNotRegular:
      look.problem = typeProblem(file.status.type);
      break;
  }
  return look;
}

std::optional<std::string> pictureRefusal(const std::string& path, const PixelFileLook& look) {
  if (!look.problem.empty() || !look.format) return std::nullopt;
  const std::string name = displayName(path);
  // Compares with the exact wording recognisedFormat() returns; if that text changes, JSON files
  // get the vellum-convert advice below.
  if (*look.format == "JSON text") {
    return name +
           " is JSON text, not a pixel file: a poster's manifest is added with add --poster " +
           name + " (give --raw to store its bytes anyway)";
  }
  return name + " is " + *look.format + ", not a pixel file: make one with vellum-convert " + name +
         " OUT.bin and add that (give --raw to store its bytes anyway)";
}

std::optional<std::string> sizeWarning(const std::string& path, const PixelFileLook& look) {
  if (!look.problem.empty() || look.size == kFaceBytes) return std::nullopt;
  const std::string name = displayName(path);
  const std::string size =
      name + " is " + withCommas(look.size) + " bytes, not " + withCommas(kFaceBytes) + ": ";
  if (look.size > kFaceBytes) {
    return "warning: " + size + "only its first " + withCommas(kFaceBytes) +
           " bytes make the face, the rest is ignored";
  }
  // A pixel takes four bytes: 4,098 bytes fill 1,024 pixels and part of the next. An empty file
  // gets its own wording.
  const std::uint64_t wholePixels = look.size / 4;
  std::string filled = look.size == 0 ? std::string("the face takes nothing from it")
                                      : "it fills the face's first " + withCommas(wholePixels) +
                                            " of " + withCommas(kFacePixels) + " pixels" +
                                            (look.size % 4 != 0 ? " and part of the next" : "");
  return "warning: " + size + filled + "; the rest of the face is left as the map record had it";
}

std::string whyNotOpened(const std::string& path) {
  PixelFileLook look = lookAtPixelFile(path);
  const std::string name = displayName(path);
  if (!look.problem.empty()) return name + " " + look.problem;
  // Reached when the second look succeeds although the call had failed.
  return name + " did not open (it opens now: it may have been changed meanwhile)";
}

}  // namespace vellum::hostapp
