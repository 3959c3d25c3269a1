// list --long: the stored maps with what the posters' maps files tell of each.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "exit_status.h"

namespace vellum::hostapp {

// Writes each of numbers (in the order given) on a line of its own, with the poster it hangs in
// (its maps file), its place there and the picture the poster was cut from, where one of the
// maps files tells (mapsFiles, or when none is given every *.maps.json beside the world folder
// worldDir); then a line counting them. A maps file given that cannot be read is said and makes
// the status kFailed; one found beside the world is said and left out.
ExitStatus writeLongList(const std::vector<std::int64_t>& numbers,
                         const std::vector<std::string>& mapsFiles,
                         const std::filesystem::path& worldDir, std::ostream& out,
                         std::ostream& messages);

}  // namespace vellum::hostapp
