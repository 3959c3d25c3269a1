#include "running_server.h"

namespace vellum::testing {

// folder_ is made before worldDir_ is set from it (the order of the members).
RunningServer::RunningServer() : worldDir_(folder_.path() / "world") { connectAndStart(); }

RunningServer::RunningServer(const std::filesystem::path& worldDir, const StorageOptions& options)
    : worldDir_(worldDir), options_(options) {
  connectAndStart();
}

void RunningServer::connectAndStart() {
  server_.clients().connect();
  startLevel();
}

RunningServer::~RunningServer() { stopLevel(); }

void RunningServer::startLevel() { server_.startLevel(worldDir_, options_); }

void RunningServer::stopLevel() { server_.stopLevel(); }

void RunningServer::restartLevel() {
  stopLevel();
  startLevel();
}

}  // namespace vellum::testing
