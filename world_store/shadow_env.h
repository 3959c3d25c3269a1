#pragma once

#include <leveldb/env.h>

#include <mutex>
#include <set>
#include <string>

// A LevelDB environment that opens a database without changing it: the files of the database
// folder dbDir are read where they are, and everything LevelDB writes, renames or deletes there
// (its log, tables, manifest, CURRENT, LOG and LOCK) happens in shadowDir instead. What LevelDB
// sees is the database as it would be after those changes; dbDir itself is never touched. Only
// for a database that no other process changes meanwhile.
class ShadowEnv : public leveldb::EnvWrapper {
 public:
  ShadowEnv(leveldb::Env* target, std::string dbDir, std::string shadowDir);

  leveldb::Status NewSequentialFile(const std::string& name,
                                    leveldb::SequentialFile** result) override;
  leveldb::Status NewRandomAccessFile(const std::string& name,
                                      leveldb::RandomAccessFile** result) override;
  leveldb::Status NewWritableFile(const std::string& name, leveldb::WritableFile** result) override;
  leveldb::Status NewAppendableFile(const std::string& name,
                                    leveldb::WritableFile** result) override;
  bool FileExists(const std::string& name) override;
  leveldb::Status GetChildren(const std::string& dir, std::vector<std::string>* result) override;
  leveldb::Status RemoveFile(const std::string& name) override;
  leveldb::Status CreateDir(const std::string& dir) override;
  leveldb::Status GetFileSize(const std::string& name, uint64_t* size) override;
  leveldb::Status RenameFile(const std::string& from, const std::string& to) override;
  leveldb::Status LockFile(const std::string& name, leveldb::FileLock** lock) override;
  leveldb::Status NewLogger(const std::string& name, leveldb::Logger** result) override;

 private:
  // The file's name inside dbDir, or empty when path lies elsewhere.
  [[nodiscard]] std::string nameIn(const std::string& path) const;
  // Where path is read from: its shadow once written there, otherwise the path itself (a name
  // deleted in the shadow reads as missing).
  std::string readFrom(const std::string& path);
  // Copies the file name of dbDir into the shadow unless it is there; the caller holds mutex_.
  leveldb::Status copyIntoShadow(const std::string& name);

  std::string dbDir_;
  std::string shadowDir_;
  std::mutex mutex_;
  std::set<std::string> shadowed_;  // names whose content is the shadow's
  std::set<std::string> deleted_;   // names deleted (in the shadow's view)
};
