#include <atomic>

#include "ll/service.h"

namespace ll::service::bedrock {
namespace {
std::atomic<Level*> runningLevel{nullptr};
}  // namespace

optional_ref<Level> getLevel() { return optional_ref<Level>(runningLevel.load()); }

void setLevel(Level* level) { runningLevel.store(level); }

}  // namespace ll::service::bedrock
