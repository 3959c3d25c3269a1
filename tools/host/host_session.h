#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "exit_status.h"
#include "ll/mod_loader.h"
#include "mc/game_server.h"

namespace vellum::hostapp {

struct HostOptions {
  std::filesystem::path worldDir = "world";
  // Loaded in the order given (ModLoader::loadAll).
  std::vector<std::filesystem::path> modsDirs;
  bool runLevel = true;
  int clients = 1;
  bool syncWrites = false;
  // Make a new world when the folder is missing or empty (a command that stores something).
  bool mayCreateWorld = true;
  // The command only reads the world (a world on a full disk is then read without writing).
  bool readsOnly = false;
  // The command hands out new map numbers: the first start's level.dat is written while the
  // world opens (GameServer::startLevel).
  bool makesMaps = false;
  // Convert a world of the earlier key layout whatever its size (the conversion is one write
  // held in memory, about twice the world's size).
  bool convertAnySize = false;
  // When set, every face a client receives is written there as map_<number>.png.
  std::optional<std::filesystem::path> inboxDir;
};

// A running stand-in server with its mods loaded, and Vellum's remote functions imported the
// way another plugin imports them.
class HostSession {
 public:
  // Starts the server (and the level, unless options say not to), loads and enables the mods,
  // reporting mods that failed on messages. Throws StorageError when the world cannot be opened.
  HostSession(const HostOptions& options, std::ostream& messages);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // The running level, or null.
  Level* level() { return server_.level(); }
  GameServer& server() { return server_; }
  [[nodiscard]] const HostOptions& options() const { return options_; }

  // Closes the world, runs work (which may open the world folder itself, as repair does) and
  // opens the world again (the level runs again only when it ran before); answers what work
  // answered. The remote functions stay as they are. Reopening throws as starting a level does.
  ExitStatus withWorldClosed(const std::function<ExitStatus()>& work);

  // How many faces the inbox failed to write so far.
  [[nodiscard]] std::uint64_t inboxFailures() const { return inboxFailures_.load(); }

  std::function<bool(std::int64_t)> delMap;
  std::function<std::vector<std::int64_t>()> getMapList;
  std::function<std::int64_t(const std::string&)> addMap;
  std::function<std::int64_t(const std::string&)> addMapNoAlpha;
  // The number goes as a full 64-bit value; the remote side takes what it takes of it.
  std::function<std::int64_t(const std::string&, std::int64_t)> setMap;

 private:
  // The storage options the level runs with.
  [[nodiscard]] StorageOptions storageOptions() const;

  HostOptions options_;
  std::atomic<std::uint64_t> inboxFailures_{0};
  GameServer server_;
  ll::mod::ModLoader loader_;
};

// The running level's storage, or null after saying on messages that no level runs.
LevelStorage* runningStorage(HostSession& session, std::ostream& messages);

}  // namespace vellum::hostapp
