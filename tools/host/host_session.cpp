#include "host_session.h"

#include <cstdint>
#include <ostream>

#include "inbox.h"
#include "remotecall/remote_call.h"
#include "vellum/remote_api.h"

namespace vellum::hostapp {

HostSession::HostSession(const HostOptions& options, std::ostream& messages) : options_(options) {
  // One inbox for all clients, so that a face broadcast to all is written once.
  MapClient::FaceListener inbox;
  if (options.inboxDir) inbox = inboxWriter(*options.inboxDir, messages, inboxFailures_);
  for (int i = 0; i < options.clients; ++i) {
    MapClient& client = server_.clients().connect();
    if (inbox) client.setFaceListener(inbox);
  }
  if (options.runLevel) server_.startLevel(options.worldDir, storageOptions(), options.makesMaps);
  for (const auto& report : loader_.loadAll(options.modsDirs)) {
    if (!report.enabled)
      messages << "mod " << report.name << " not loaded: " << report.error << '\n';
  }
  delMap = remote::importFunction(remote::kDelMap);
  getMapList = remote::importFunction(remote::kGetMapList);
  addMap = remote::importFunction(remote::kAddMap);
  addMapNoAlpha = remote::importFunction(remote::kAddMapNoAlpha);
  // Not the header's 32-bit signature: the number the user gave goes whole, and the plugin's
  // side of the facility takes its low 32 bits, as it does for any caller's wider number.
  setMap = RemoteCall::importAs<std::int64_t(const std::string&, std::int64_t)>(
      remote::kNamespace, remote::kSetMap.name);
}

StorageOptions HostSession::storageOptions() const {
  StorageOptions storage;
  storage.syncWrites = options_.syncWrites;
  storage.mayCreate = options_.mayCreateWorld;
  storage.readsOnly = options_.readsOnly;
  if (options_.convertAnySize) storage.conversionLimitBytes = SIZE_MAX;
  return storage;
}

ExitStatus HostSession::withWorldClosed(const std::function<ExitStatus()>& work) {
  const bool wasRunning = server_.level() != nullptr;
  server_.stopLevel();
  ExitStatus status = work();
  if (wasRunning) server_.startLevel(options_.worldDir, storageOptions());
  return status;
}

HostSession::~HostSession() {
  loader_.disableAll();
  server_.stopLevel();
}

LevelStorage* runningStorage(HostSession& session, std::ostream& messages) {
  if (session.level() == nullptr) {
    messages << "no level is running (--no-level)\n";
    return nullptr;
  }
  return &session.level()->getLevelStorage();
}

}  // namespace vellum::hostapp
