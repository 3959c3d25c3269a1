#pragma once

#include <filesystem>
#include <iosfwd>

#include "mc/connected_clients.h"

namespace vellum::hostapp {

// A face listener that writes every face a client receives to inboxDir/map_<number>.png
// (creating inboxDir when missing), replacing an earlier one. Failures go to messages.
MapClient::FaceListener inboxWriter(const std::filesystem::path& inboxDir, std::ostream& messages);

}  // namespace vellum::hostapp
