#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

// A new level.dat written whole and synced to a file of its folder that has no name yet
// (LevelDat::prepareWrite), so that the folder stays as it was until commit() puts the file in
// place; dropped without commit(), it leaves nothing behind, also when the process dies. Where
// the platform or the file system has no files without a name, commit() does all the writing.
class PreparedLevelDat {
 public:
  PreparedLevelDat(PreparedLevelDat&& other) noexcept;
  PreparedLevelDat& operator=(PreparedLevelDat&&) = delete;
  PreparedLevelDat(const PreparedLevelDat&) = delete;
  PreparedLevelDat& operator=(const PreparedLevelDat&) = delete;
  ~PreparedLevelDat();

  // Puts the new file in place as LevelDat::write does: named as no other file is
  // (level.dat.XXXXXX), renamed over level.dat, the folder synced. Once only. Throws
  // StorageError.
  void commit();

  // The bytes the file holds.
  [[nodiscard]] const std::string& bytes() const { return bytes_; }

 private:
  friend class LevelDat;
  PreparedLevelDat(std::filesystem::path worldDir, std::string bytes, int descriptor)
      : worldDir_(std::move(worldDir)), bytes_(std::move(bytes)), descriptor_(descriptor) {}

  std::filesystem::path worldDir_;
  std::string bytes_;
  int descriptor_;  // the synced file without a name, or -1: commit() writes it all
};

// The world's WORLD/level.dat as the game keeps it: an 8-byte header (the storage version and
// the length of what follows, both 32-bit little-endian) followed by one little-endian NBT
// compound. The stand-in reads and writes only its worldStartCount (a Long); every other field
// of a file the game wrote is kept byte for byte.
class LevelDat {
 public:
  // The storage version written in the header of a new file.
  static constexpr std::uint32_t kStorageVersion = 10;

  // Reads worldDir/level.dat; a world without one gets an empty compound. Throws StorageError
  // saying what is damaged, and how to repair it, when the file cannot be read or does not hold
  // the layout above (also when worldStartCount is there but is not a Long).
  static LevelDat read(const std::filesystem::path& worldDir);

  // True when worldDir holds a level.dat that reads as one (read() would not throw).
  static bool readsAsOne(const std::filesystem::path& worldDir);

  // The stored worldStartCount, or nothing when the file (or the field) is absent.
  [[nodiscard]] std::optional<std::int64_t> worldStartCount() const { return worldStartCount_; }

  // Sets worldStartCount, adding the field when it is absent.
  void setWorldStartCount(std::int64_t count);

  // Writes the file so that it is either the old or the new one whatever happens: a temporary
  // file beside it, synced, renamed over it, the folder synced. Throws StorageError.
  void write(const std::filesystem::path& worldDir) const;

  // The first half of write(): the new file written and synced, without a name, so that the
  // folder does not change until the result's commit(). Throws nothing: a file that cannot be
  // written ahead is written whole by commit(), which reports what fails.
  [[nodiscard]] PreparedLevelDat prepareWrite(const std::filesystem::path& worldDir) const;

  // Throws StorageError saying that worldDir's level.dat is damaged (what), and how to repair it.
  [[noreturn]] static void reportDamaged(const std::filesystem::path& worldDir,
                                         const std::string& what);

  // The file's bytes as write() would store them.
  [[nodiscard]] std::string bytes() const;

 private:
  std::uint32_t storageVersion_ = kStorageVersion;
  std::string compound_;                    // the NBT compound, header not included
  std::optional<std::size_t> countOffset_;  // where worldStartCount's 8 bytes are in it
  std::optional<std::int64_t> worldStartCount_;
};
