#include "host_session.h"

#include <cstdint>
#include <ostream>

#include "inbox.h"
#include "ll/service.h"
#include "remotecall/remote_call.h"

namespace vellum::hostapp {
namespace {
constexpr const char* kNamespace = "Vellum";
}  // namespace

HostSession::HostSession(const HostOptions& options, std::ostream& messages) {
  for (int i = 0; i < options.clients; ++i) {
    MapClient& client = server_.clients().connect();
    if (options.inboxDir)
      client.setFaceListener(inboxWriter(*options.inboxDir, messages, inboxFailures_));
  }
  if (options.runLevel) {
    StorageOptions storage;
    storage.syncWrites = options.syncWrites;
    if (options.convertAnySize) storage.conversionLimitBytes = SIZE_MAX;
    ll::service::bedrock::setLevel(&server_.startLevel(options.worldDir, storage));
  }
  for (const auto& report : loader_.loadAll(options.modsDir)) {
    if (!report.enabled)
      messages << "mod " << report.name << " not loaded: " << report.error << '\n';
  }
  delMap = RemoteCall::importAs<bool(std::int64_t)>(kNamespace, "delMap");
  getMapList = RemoteCall::importAs<std::vector<std::int64_t>()>(kNamespace, "getMapList");
  addMap = RemoteCall::importAs<std::int64_t(const std::string&)>(kNamespace, "addMap");
  addMapNoAlpha =
      RemoteCall::importAs<std::int64_t(const std::string&)>(kNamespace, "addMapNoAlpha");
  setMap =
      RemoteCall::importAs<std::int64_t(const std::string&, std::int64_t)>(kNamespace, "setMap");
}

HostSession::~HostSession() {
  loader_.disableAll();
  ll::service::bedrock::setLevel(nullptr);
  server_.stopLevel();
}

}  // namespace vellum::hostapp
