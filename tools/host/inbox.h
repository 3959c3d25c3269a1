#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <iosfwd>

#include "mc/connected_clients.h"

namespace vellum::hostapp {

// A face listener that writes every face the clients receive to inboxDir/map_<number>.png
// (creating inboxDir when missing), replacing an earlier one. One listener serves all clients:
// a face that several clients receive in a row (one broadcast) is written once, not once per
// client. Each failure goes to messages and adds one to failures; both must outlive the
// listener. Safe to call from several threads.
MapClient::FaceListener inboxWriter(const std::filesystem::path& inboxDir, std::ostream& messages,
                                    std::atomic<std::uint64_t>& failures);

}  // namespace vellum::hostapp
