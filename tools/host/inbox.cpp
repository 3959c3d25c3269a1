#include "inbox.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "imaging/face.h"
#include "picture_module.h"

namespace vellum::hostapp {
namespace {

// Writes faces, skipping one that is the same map with the same pixels as the last one written
// (or tried and failed): the same broadcast reaching the next client. A face whose file has gone
// meanwhile is written again.
class InboxWriter {
 public:
  InboxWriter(std::filesystem::path inboxDir, std::ostream& messages,
              std::atomic<std::uint64_t>& failures)
      : inboxDir_(std::move(inboxDir)), messages_(messages), failures_(failures) {}

  void receive(std::int64_t mapId, std::span<const std::uint32_t> face) {
    std::lock_guard lock(mutex_);
    const std::filesystem::path target = inboxDir_ / ("map_" + std::to_string(mapId) + ".png");
    std::error_code error;
    if (written_ && mapId == lastMapId_ &&
        std::equal(face.begin(), face.end(), lastFace_.begin(), lastFace_.end()) &&
        (lastFailed_ || std::filesystem::exists(target, error))) {
      return;
    }
    written_ = true;
    lastMapId_ = mapId;
    lastFace_.assign(face.begin(), face.end());
    lastFailed_ = !write(mapId, target, face);
  }

 private:
  // False, with a message, when the face could not be written.
  bool write(std::int64_t mapId, const std::filesystem::path& target,
             std::span<const std::uint32_t> face) {
    if (face.size() != static_cast<std::size_t>(kFacePixels)) {
      messages_ << "inbox: map " << mapId << " arrived with " << face.size() << " pixels\n";
      failures_.fetch_add(1);
      return false;
    }
    std::error_code error;
    std::filesystem::create_directories(inboxDir_, error);
    Result<const PictureModuleOperations*> pictures = pictureModule();
    Status written =
        pictures.ok() ? (*pictures)->writeFacePng(faceToBytes(face.first<kFacePixels>()), target, 1)
                      : pictures.status();
    if (!written.ok()) {
      messages_ << "inbox: " << written.message() << '\n';
      failures_.fetch_add(1);
      return false;
    }
    return true;
  }

  std::filesystem::path inboxDir_;
  std::ostream& messages_;
  std::atomic<std::uint64_t>& failures_;
  std::mutex mutex_;
  bool written_ = false;  // guarded by mutex_, as are the three below
  bool lastFailed_ = false;
  std::int64_t lastMapId_ = 0;
  std::vector<std::uint32_t> lastFace_;
};

}  // namespace

MapClient::FaceListener inboxWriter(const std::filesystem::path& inboxDir, std::ostream& messages,
                                    std::atomic<std::uint64_t>& failures) {
  auto writer = std::make_shared<InboxWriter>(inboxDir, messages, failures);
  return [writer](std::int64_t mapId, std::span<const std::uint32_t> face) {
    writer->receive(mapId, face);
  };
}

}  // namespace vellum::hostapp
