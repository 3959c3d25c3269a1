/*
 * Keeps a process-wide table of functions that modules export under a namespace and a name, and
 * lets others call them. exportFunc() adds an entry and tells the listener, importFunc() returns a
 * wrapper that looks the entry up at call time, and the remove functions drop entries by name or
 * by owner handle. The table's lock is held just for the lookup or change, while a separate call
 * lock is held as the exported function runs.
 */
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include "remotecall/remote_call.h"

namespace RemoteCall {
namespace {

struct Entry {
  // Shared, so a call in progress keeps its function alive when the entry is removed or its name
  // exported again.
  std::shared_ptr<const CallbackFn> callback;
  void* handle;
};

class Registry {
 public:
  bool add(const std::string& nameSpace, const std::string& funcName, CallbackFn&& callback,
           void* handle) {
    std::unique_lock lock(mutex_);
    auto [entry, inserted] = entries_.try_emplace(key(nameSpace, funcName));
    // The first export of a name stays; a second is refused until the first is removed.
    if (!inserted) return false;
    entry->second = Entry{std::make_shared<const CallbackFn>(std::move(callback)), handle};
    return true;
  }

  std::shared_ptr<const CallbackFn> find(const std::string& nameSpace,
                                         const std::string& funcName) const {
    std::shared_lock lock(mutex_);
    auto found = entries_.find(key(nameSpace, funcName));
    return found == entries_.end() ? nullptr : found->second.callback;
  }

  bool remove(const std::string& nameSpace, const std::string& funcName) {
    std::unique_lock lock(mutex_);
    return entries_.erase(key(nameSpace, funcName)) != 0;
  }

  std::size_t removeAllOf(void* handle) {
    std::unique_lock lock(mutex_);
    return std::erase_if(entries_,
                         [handle](const auto& item) { return item.second.handle == handle; });
  }

 private:
  // Namespace and name joined by a character that neither may usefully contain.
  static std::string key(const std::string& nameSpace, const std::string& funcName) {
    // The separator keeps "ab" + "c" apart from "a" + "bc", which would otherwise both be "abc".
    std::string joined = nameSpace;
    joined.push_back('\0');
    joined += funcName;
    return joined;
  }

  mutable std::shared_mutex mutex_;
  std::map<std::string, Entry> entries_;
};

Registry& registry() {
  static auto* const instance = new Registry();
  return *instance;
}

// Serialises every remote call in the process, so that what the callee touches (the level)
// is used by one caller at a time. Recursive: a remote function may call another.
std::recursive_mutex& callMutex() {
  static auto* const mutex = new std::recursive_mutex();
  return *mutex;
}

std::mutex listenerMutex;
ExportListener& exportListener() {
  static auto* const listener = new ExportListener();
  return *listener;
}

}  // namespace

bool exportFunc(const std::string& nameSpace, const std::string& funcName, CallbackFn&& callback,
                void* handle) {
  // An empty callback is refused before the table is touched.
  bool accepted = callback && registry().add(nameSpace, funcName, std::move(callback), handle);
  ExportListener listener;
  {
    std::lock_guard lock(listenerMutex);
    // Copied here and called after the lock is released, so that a listener may itself call
    // setExportListener(). It hears of refusals too.
    listener = exportListener();
  }
  if (listener) listener(nameSpace, funcName, handle, accepted);
  return accepted;
}

void setExportListener(ExportListener listener) {
  std::lock_guard lock(listenerMutex);
  exportListener() = std::move(listener);
}

CallbackFn importFunc(const std::string& nameSpace, const std::string& funcName) {
  return [nameSpace, funcName](std::vector<ValueType> arguments) -> ValueType {
    // Looked up on each call, so the import may come before the export, and a removal shows at the
    // next call.
    std::shared_ptr<const CallbackFn> callback = registry().find(nameSpace, funcName);
    if (!callback) {
      throw std::invalid_argument("remote function " + nameSpace + "::" + funcName +
                                  " is not exported");
    }
    // The table's lock is free by now, so the callee may export or remove functions itself.
    std::lock_guard lock(callMutex());
    return (*callback)(std::move(arguments));
  };
}

bool hasFunc(const std::string& nameSpace, const std::string& funcName) {
  return registry().find(nameSpace, funcName) != nullptr;
}

bool removeFunc(const std::string& nameSpace, const std::string& funcName) {
  return registry().remove(nameSpace, funcName);
}

std::size_t removeFuncsOf(void* handle) { return registry().removeAllOf(handle); }

}  // namespace RemoteCall
