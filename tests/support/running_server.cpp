#include "running_server.h"

#include "ll/service.h"

namespace vellum::testing {

RunningServer::RunningServer() {
  server_.clients().connect();
  startLevel();
}

RunningServer::~RunningServer() { stopLevel(); }

void RunningServer::startLevel() {
  ll::service::bedrock::setLevel(&server_.startLevel(worldDir()));
}

void RunningServer::stopLevel() {
  ll::service::bedrock::setLevel(nullptr);
  server_.stopLevel();
}

void RunningServer::restartLevel() {
  stopLevel();
  startLevel();
}

}  // namespace vellum::testing
