#pragma once

#include <cstddef>
#include <filesystem>

namespace leveldb {
class DB;
struct Options;
}  // namespace leveldb

// Whether a conversion is written or only checked.
enum class ConversionStep { kWrite, kCheckOnly };

// Brings a database written by earlier versions of the stand-in, which stored every key behind
// its storage category (4 bytes, big-endian: 00 00 00 06 map_-7), to plain keys as the game
// stores them (map_-7). Such a database is told by the keys only those versions wrote: a map
// record behind category 6, or the number counter behind category 0. Exactly the keys that have
// the earlier layout's form (a category from -256 to 255, then printable text) lose their four
// category bytes; every other key (the game's own, other programs') is left as it is. All of it is
// one synced LevelDB write batch, so a crash leaves the database either wholly old (converted
// again on the next open) or wholly new. Any other database is left alone.
// Returns how many keys were converted. Throws StorageError naming worldDir, with no key changed,
// when LevelDB fails, when two prefixed keys would become one or a prefixed key would become a
// plain key the world already holds (naming both, escaped), or when the keys and values to
// rewrite exceed limitBytes (the batch is held in memory; the message names the option that
// lifts the limit).
// kCheckOnly makes every check and writes nothing.
std::size_t convertCategoryPrefixedKeys(leveldb::DB& db, const std::filesystem::path& worldDir,
                                        std::size_t limitBytes,
                                        ConversionStep step = ConversionStep::kWrite);

// Opens the database of worldDir with options, as they stand, in a way that changes none of its
// files (everything LevelDB would write goes to a temporary folder, removed afterwards), and
// makes every check of the conversion above. Throws StorageError, the world unchanged, when the
// database does not open or the conversion would be refused; returns without a verdict when
// the temporary folder fails it (the conversion then checks as it goes, changing no key).
void checkConversionWithoutChanging(const std::filesystem::path& worldDir,
                                    const leveldb::Options& options, std::size_t limitBytes);
