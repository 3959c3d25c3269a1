/*
 * Merges a database folder and a shadow folder into one view: two name sets under one mutex decide
 * which place answers for a file. nameIn first tells whether a path lies directly in dbDir; other
 * paths go unchanged to the target environment. Writing, renaming and removing update the sets,
 * while reads, size queries, existence checks and listings consult them. A name is in at most one
 * set once a method returns, since entering it in one takes it out of the other.
 */
#include "shadow_env.h"

#include <utility>

ShadowEnv::ShadowEnv(leveldb::Env* target, std::string dbDir, std::string shadowDir)
    : leveldb::EnvWrapper(target), dbDir_(std::move(dbDir)), shadowDir_(std::move(shadowDir)) {}

std::string ShadowEnv::nameIn(const std::string& path) const {
  // The length test comes first so that indexing the separator stays in range. With dbDir "/w/db",
  // "/w/db/CURRENT" gives "CURRENT", while "/w/db2/x" fails at the separator and "/w/db/" is too
  // short.
  if (path.size() <= dbDir_.size() + 1 || path.compare(0, dbDir_.size(), dbDir_) != 0 ||
      path[dbDir_.size()] != '/') {
    return {};
  }
  std::string name = path.substr(dbDir_.size() + 1);
  return name.find('/') == std::string::npos ? name : std::string();
}

std::string ShadowEnv::readFrom(const std::string& path) {
  std::string name = nameIn(path);
  if (name.empty()) return path;
  std::lock_guard lock(mutex_);
  // A deleted name is sent to the shadow because its original still lies in dbDir and would
  // otherwise be opened.
  if (shadowed_.count(name) != 0 || deleted_.count(name) != 0) return shadowDir_ + "/" + name;
  return path;
}

leveldb::Status ShadowEnv::copyIntoShadow(const std::string& name) {
  // A second copy would overwrite newer shadow contents with the original.
  if (shadowed_.count(name) != 0) return leveldb::Status::OK();
  std::string bytes;
  leveldb::Status status = leveldb::ReadFileToString(target(), dbDir_ + "/" + name, &bytes);
  if (status.ok()) status = leveldb::WriteStringToFile(target(), bytes, shadowDir_ + "/" + name);
  // Recorded only after both steps succeed, so that a failed copy leaves reads on the original.
  if (status.ok()) shadowed_.insert(name);
  return status;
}

leveldb::Status ShadowEnv::NewSequentialFile(const std::string& name,
                                             leveldb::SequentialFile** result) {
  return target()->NewSequentialFile(readFrom(name), result);
}

leveldb::Status ShadowEnv::NewRandomAccessFile(const std::string& name,
                                               leveldb::RandomAccessFile** result) {
  return target()->NewRandomAccessFile(readFrom(name), result);
}

leveldb::Status ShadowEnv::NewWritableFile(const std::string& name,
                                           leveldb::WritableFile** result) {
  std::string inDb = nameIn(name);
  if (inDb.empty()) return target()->NewWritableFile(name, result);
  std::lock_guard lock(mutex_);
  shadowed_.insert(inDb);
  deleted_.erase(inDb);
  return target()->NewWritableFile(shadowDir_ + "/" + inDb, result);
}

leveldb::Status ShadowEnv::NewAppendableFile(const std::string& name,
                                             leveldb::WritableFile** result) {
  std::string inDb = nameIn(name);
  if (inDb.empty()) return target()->NewAppendableFile(name, result);
  std::lock_guard lock(mutex_);
  // Appending must continue the existing contents, so an original is copied first. A deleted name
  // skips the copy and starts anew.
  if (deleted_.count(inDb) == 0 && target()->FileExists(name)) {
    leveldb::Status copied = copyIntoShadow(inDb);
    if (!copied.ok()) return copied;
  }
  shadowed_.insert(inDb);
  deleted_.erase(inDb);
  return target()->NewAppendableFile(shadowDir_ + "/" + inDb, result);
}

bool ShadowEnv::FileExists(const std::string& name) {
  std::string inDb = nameIn(name);
  if (!inDb.empty()) {
    std::lock_guard lock(mutex_);
    if (shadowed_.count(inDb) != 0) return true;
    if (deleted_.count(inDb) != 0) return false;
  }
  return target()->FileExists(name);
}

leveldb::Status ShadowEnv::GetChildren(const std::string& dir, std::vector<std::string>* result) {
  leveldb::Status status = target()->GetChildren(dir, result);
  if (!status.ok() || (dir != dbDir_ && dir != dbDir_ + "/")) return status;
  std::lock_guard lock(mutex_);
  // The set lists a name once even when both folders hold it: originals CURRENT and 5.ldb, with
  // 5.ldb deleted and CURRENT and 6.log shadowed, give 6.log and CURRENT.
  std::set<std::string> names;
  for (const std::string& name : *result) {
    if (deleted_.count(name) == 0) names.insert(name);
  }
  names.insert(shadowed_.begin(), shadowed_.end());
  result->assign(names.begin(), names.end());
  return status;
}

leveldb::Status ShadowEnv::RemoveFile(const std::string& name) {
  std::string inDb = nameIn(name);
  if (inDb.empty()) return target()->RemoveFile(name);
  std::lock_guard lock(mutex_);
  // Only the shadow's copy is removed from disk; an original is merely hidden by the entry in
  // deleted_.
  if (shadowed_.erase(inDb) != 0) target()->RemoveFile(shadowDir_ + "/" + inDb);
  deleted_.insert(inDb);
  return leveldb::Status::OK();
}

leveldb::Status ShadowEnv::CreateDir(const std::string& dir) {
  if (dir == dbDir_) return leveldb::Status::OK();
  return target()->CreateDir(dir);
}

leveldb::Status ShadowEnv::GetFileSize(const std::string& name, uint64_t* size) {
  return target()->GetFileSize(readFrom(name), size);
}

leveldb::Status ShadowEnv::RenameFile(const std::string& from, const std::string& to) {
  std::string fromName = nameIn(from);
  std::string toName = nameIn(to);
  if (fromName.empty() || toName.empty()) return target()->RenameFile(from, to);
  std::lock_guard lock(mutex_);
  // Without this check copyIntoShadow would bring the deleted original back.
  if (deleted_.count(fromName) != 0) {
    return leveldb::Status::IOError(from, "no such file");
  }
  // The rename needs its source in the shadow, so an original is copied there and stays in dbDir
  // under its old name.
  leveldb::Status status = copyIntoShadow(fromName);
  if (!status.ok()) return status;
  status = target()->RenameFile(shadowDir_ + "/" + fromName, shadowDir_ + "/" + toName);
  if (!status.ok()) return status;
  // The sets change only once the rename has succeeded; from then on the new name hides any
  // original called the same.
  shadowed_.erase(fromName);
  deleted_.insert(fromName);
  shadowed_.insert(toName);
  deleted_.erase(toName);
  return status;
}

leveldb::Status ShadowEnv::LockFile(const std::string& name, leveldb::FileLock** lock) {
  std::string inDb = nameIn(name);
  // The lock file's name is not entered in shadowed_, so GetChildren does not add it to a listing.
  return target()->LockFile(inDb.empty() ? name : shadowDir_ + "/" + inDb, lock);
}

leveldb::Status ShadowEnv::NewLogger(const std::string& name, leveldb::Logger** result) {
  std::string inDb = nameIn(name);
  return target()->NewLogger(inDb.empty() ? name : shadowDir_ + "/" + inDb, result);
}
