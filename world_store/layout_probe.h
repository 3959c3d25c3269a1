#pragma once

#include <filesystem>

// True when the database in dbDir may hold keys of the earlier key layout (a category's four
// big-endian bytes in front, 00 00 00 06 map_-7): a live table whose key range, as its manifest
// records it, reaches into keys beginning 00 00 00 00 to 00 00 00 06, or a log holding such a key.
// Reads the manifest and the logs only, writing nothing; answers true whenever it cannot tell.
// False means no conversion can be needed on opening.
bool mayHoldCategoryPrefixedKeys(const std::filesystem::path& dbDir);
