#include "inbox.h"

#include <ostream>
#include <span>
#include <string>

#include "picture_library.h"

namespace vellum::hostapp {

MapClient::FaceListener inboxWriter(const std::filesystem::path& inboxDir, std::ostream& messages,
                                    std::atomic<std::uint64_t>& failures) {
  return [inboxDir, &messages, &failures](std::int64_t mapId, std::span<const std::uint32_t> face) {
    if (face.size() != static_cast<std::size_t>(kFacePixels)) {
      messages << "inbox: map " << mapId << " arrived with " << face.size() << " pixels\n";
      failures.fetch_add(1);
      return;
    }
    std::error_code error;
    std::filesystem::create_directories(inboxDir, error);
    std::filesystem::path target = inboxDir / ("map_" + std::to_string(mapId) + ".png");
    Result<const PictureOperations*> pictures = pictureOperations();
    Status written = pictures.ok() ? (*pictures)->writeFacePng(face.first<kFacePixels>(), target, 1)
                                   : pictures.status();
    if (!written.ok()) {
      messages << "inbox: " << written.message() << '\n';
      failures.fetch_add(1);
    }
  };
}

}  // namespace vellum::hostapp
