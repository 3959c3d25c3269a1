/*
 * Loads a world's level.dat, changes its start count and replaces the file on disk. The file is an
 * 8-byte header (storage version, then NBT length, both little-endian 32-bit) followed by one NBT
 * compound. The compound stays in memory as raw bytes and only the eight bytes of worldStartCount
 * are patched or inserted, so fields this code does not know survive a rewrite unchanged. Reading
 * checks the header against the file's size before parsing; writing has a preparing step, which
 * may fail quietly, and a commit, which makes up for that and throws on failure.
 */
#include "level_dat.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "file_access.h"
#include "nbt_reader.h"
#include "nbt_writer.h"
#include "world_errors.h"

namespace {

constexpr std::string_view kFileName = "level.dat";
constexpr std::string_view kCountField = "worldStartCount";
constexpr std::size_t kHeaderBytes = 8;
// The game's level.dat is a few KiB; a header that gives more than this is damage.
constexpr std::uint32_t kLargestCompoundBytes = std::uint32_t{4} << 20;

// Little-endian: the bytes 0A 01 00 00 give 10 + 256 = 266. The caller must ensure that offset + 4
// lies within bytes. Without the cast to unsigned char, a byte of 0x80 or more could be
// sign-extended and set all the higher bits.
std::uint32_t readUint32(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return value;
}

void appendUint32(std::string* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

[[noreturn]] void damaged(const std::filesystem::path& file, const std::string& what) {
  LevelDat::reportDamaged(file.parent_path(), what);
}

[[noreturn]] void failed(const std::filesystem::path& file, const std::string& doing) {
  // Copied first, because building the message below may itself change errno. Callers must have
  // errno set to the failure they report.
  const int error = errno;
  throw worldError(file.parent_path(),
                   doing + " " + file.string() + " failed: " + std::strerror(error),
                   vellum::statusCodeForErrno(error));
}

using file_access::closeFile;
using file_access::readUpTo;

// Writes all of bytes to descriptor; false with errno set when it cannot.
bool writeAll(int descriptor, std::string_view bytes) {
  return file_access::writeAll(descriptor, bytes.data(), bytes.size()) == 0;
}

}  // namespace

void LevelDat::reportDamaged(const std::filesystem::path& worldDir, const std::string& what) {
  std::filesystem::path file = worldDir / kFileName;
  throw worldError(worldDir,
                   "its " + file.string() + " is damaged (" + what +
                       "), so no new map number can be handed out; to repair it, move "
                       "it aside (mv " +
                       file.string() + " " + file.string() +
                       ".damaged): the next start then counts on below every map "
                       "number stored in the world",
                   vellum::StatusCode::kCorruption);
}

bool LevelDat::readsAsOne(const std::filesystem::path& worldDir) {
  std::error_code error;
  // An absent file needs its own test, since read() answers it with a fresh, empty LevelDat
  // instead of throwing.
  if (!std::filesystem::exists(std::filesystem::symlink_status(worldDir / kFileName, error))) {
    return false;
  }
  try {
    read(worldDir);
    return true;
  } catch (const StorageError&) {
    return false;
  }
}

LevelDat LevelDat::read(const std::filesystem::path& worldDir) {
  std::filesystem::path file = worldDir / kFileName;
  LevelDat levelDat;
  std::error_code error;
  // symlink_status does not follow links, so a dangling link counts as present and is refused
  // below as not regular, rather than being taken for a world without a level.dat.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) {
    // An empty compound, not an empty string: setWorldStartCount inserts before the end tag and
    // needs one to be there.
    std::string empty;
    nbt::Writer writer(&empty);
    writer.beginCompound("");
    writer.endCompound();
    levelDat.compound_ = empty;
    return levelDat;
  }
  // Only a regular file is opened, so that a FIFO there never meets a reader.
  if (!std::filesystem::is_regular_file(file, error)) damaged(file, "not a regular file");
  const file_access::RegularFile opened = file_access::openRegularFile(file);
  if (opened.refusal == file_access::OpenRefusal::kNotRegular) {
    damaged(file, "not a regular file");
  }
  if (!opened.ok()) {
    errno = opened.error;
    failed(file, "reading");
  }
  const int descriptor = opened.descriptor;
  std::uint64_t fileBytes = opened.status.size;
  std::string header(kHeaderBytes, '\0');
  std::size_t headerRead = readUpTo(descriptor, header.data(), kHeaderBytes);
  if (headerRead < kHeaderBytes) {
    closeFile(descriptor);
    damaged(file, std::to_string(headerRead) + " bytes, shorter than its 8-byte header");
  }
  std::uint32_t length = readUint32(header, 4);
  // Must match exactly, so trailing bytes are refused as well as missing ones: a file of 2508
  // bytes needs a header that gives 2500. This and the limit below come before the resize, so a
  // damaged length never decides how much memory is allocated.
  if (length != fileBytes - kHeaderBytes) {
    closeFile(descriptor);
    damaged(file, "its header gives " + std::to_string(length) + " bytes of NBT, the file holds " +
                      std::to_string(fileBytes - kHeaderBytes));
  }
  if (length > kLargestCompoundBytes) {
    closeFile(descriptor);
    damaged(file, "its header gives " + std::to_string(length) + " bytes of NBT, more than the " +
                      std::to_string(kLargestCompoundBytes >> 20) + " MiB a level.dat may hold");
  }
  std::string bytes = header;
  bytes.resize(kHeaderBytes + length);
  std::size_t compoundRead = readUpTo(descriptor, bytes.data() + kHeaderBytes, length);
  int savedErrno = errno;
  closeFile(descriptor);
  if (compoundRead < length) {
    errno = savedErrno;
    damaged(file, "it ended after " + std::to_string(compoundRead) + " of the " +
                      std::to_string(length) + " bytes of NBT its header gives");
  }
  levelDat.storageVersion_ = readUint32(bytes, 0);
  levelDat.compound_ = bytes.substr(kHeaderBytes);
  std::string wrongType;
  vellum::Status nbtRead = nbt::readRootCompound(
      levelDat.compound_, [&](std::string_view name, const nbt::Field& field) {
        if (name != kCountField) return;
        if (field.type != nbt::TagType::Long) {
          // Noted here and reported after the parse, so that a compound that does not parse is
          // reported as that first.
          wrongType = "its worldStartCount is not a Long";
          return;
        }
        levelDat.worldStartCount_ = field.integer;
        levelDat.countOffset_ = field.offset;
      });
  if (!nbtRead.ok()) damaged(file, "not an NBT compound: " + nbtRead.message());
  if (!wrongType.empty()) damaged(file, wrongType);
  return levelDat;
}

// Negative counts are stored in two's complement, low byte first: -2 becomes FE followed by seven
// FF. Overwriting keeps the compound's length, so countOffset_ stays valid for later calls.
void LevelDat::setWorldStartCount(std::int64_t count) {
  auto raw = static_cast<std::uint64_t>(count);
  std::string value;
  for (int i = 0; i < 8; ++i) value.push_back(static_cast<char>((raw >> (8 * i)) & 0xFF));
  if (countOffset_) {
    compound_.replace(*countOffset_, 8, value);
  } else {
    // A new field goes last, just before the compound's end tag.
    std::string field;
    nbt::Writer(&field).writeLong(kCountField, count);
    std::size_t endTag = compound_.size() - 1;
    compound_.insert(endTag, field);
    // The value is the last 8 bytes of the field. With the end tag at 100 and a field of 26 bytes,
    // it starts at 118 and the end tag moves to 126.
    countOffset_ = endTag + field.size() - 8;
  }
  worldStartCount_ = count;
}

std::string LevelDat::bytes() const {
  std::string out;
  out.reserve(kHeaderBytes + compound_.size());
  appendUint32(&out, storageVersion_);
  // Taken from the compound as it is now, so a field inserted since reading is counted and read()
  // accepts the result.
  appendUint32(&out, static_cast<std::uint32_t>(compound_.size()));
  out.append(compound_);
  return out;
}

void LevelDat::write(const std::filesystem::path& worldDir) const {
  prepareWrite(worldDir).commit();
}

// Writes and syncs the content ahead into a file without a name, leaving level.dat untouched. A
// failure is not reported here: descriptor -1 makes commit() write everything itself. The content
// is fixed now, so a later setWorldStartCount does not reach it.
PreparedLevelDat LevelDat::prepareWrite(const std::filesystem::path& worldDir) const {
  std::string content = bytes();
  int descriptor = file_access::createUnnamed(worldDir);
  if (descriptor >= 0 &&
      !(writeAll(descriptor, content) && file_access::syncFile(descriptor) == 0)) {
    closeFile(descriptor);
    descriptor = -1;
  }
  return {worldDir, std::move(content), descriptor};
}

// The source is left with -1, so that only one of the two objects closes the descriptor.
PreparedLevelDat::PreparedLevelDat(PreparedLevelDat&& other) noexcept
    : worldDir_(std::move(other.worldDir_)),
      bytes_(std::move(other.bytes_)),
      descriptor_(std::exchange(other.descriptor_, -1)) {}

PreparedLevelDat::~PreparedLevelDat() {
  if (descriptor_ >= 0) closeFile(descriptor_);
}

// The new content is synced before it takes the name level.dat, and the folder after, so that a
// crash does not leave that name on half-written bytes.
void PreparedLevelDat::commit() {
  std::filesystem::path file = worldDir_ / kFileName;
  // A name no one else has, so that whatever lies in the folder (a link to another file, a
  // folder, a leftover of a killed run) is never written through or in the way.
  std::string name = (worldDir_ / (std::string(kFileName) + ".XXXXXX")).string();
  // Taken out of the member so the destructor does not close it again; a second commit() would
  // find -1 and write a fresh temporary file.
  const int unnamed = std::exchange(descriptor_, -1);
  const bool named = unnamed >= 0 && file_access::nameUnnamed(unnamed, &name) == 0;
  if (unnamed >= 0) closeFile(unnamed);
  std::filesystem::path temporary = name;
  if (!named) {
    // Nothing written ahead (or it cannot be named, without /proc say): all of it now.
    name = (worldDir_ / (std::string(kFileName) + ".XXXXXX")).string();
    int descriptor = file_access::createTemporary(&name);
    temporary = name;
    if (descriptor < 0) failed(temporary, "creating");
    bool written = writeAll(descriptor, bytes_) && file_access::syncFile(descriptor) == 0;
    // Closing and removing may overwrite errno, which failed() turns into the message and status
    // code.
    int savedErrno = errno;
    closeFile(descriptor);
    if (!written) {
      file_access::removeFile(temporary);
      errno = savedErrno;
      failed(temporary, "writing");
    }
  }
  if (file_access::replaceFile(temporary, file) != 0) {
    int savedErrno = errno;
    file_access::removeFile(temporary);
    errno = savedErrno;
    failed(file, "replacing");
  }
  // By now level.dat is already the new file; an error here means only that the replacement may
  // not outlast a crash.
  if (file_access::syncFolder(worldDir_) != 0) failed(worldDir_, "syncing the folder of");
}
