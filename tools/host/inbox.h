#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <iosfwd>

#include "mc/connected_clients.h"

namespace vellum::hostapp {

// A face listener that writes every face a client receives to inboxDir/map_<number>.png
// (creating inboxDir when missing), replacing an earlier one. Each failure goes to messages and
// adds one to failures; both must outlive the listener.
MapClient::FaceListener inboxWriter(const std::filesystem::path& inboxDir, std::ostream& messages,
                                    std::atomic<std::uint64_t>& failures);

}  // namespace vellum::hostapp
