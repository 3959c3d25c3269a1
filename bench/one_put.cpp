// The least a one-shot add must do, as a program of its own: open a world's LevelDB database
// with the options the world opens with, read a pixel file, Put its bytes under a key, close.
// Links LevelDB (the project's build) and nothing else.
//
//   vellum-bench-one-put WORLD FILE KEY
#include <fcntl.h>
#include <leveldb/db.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "world_db_options.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: vellum-bench-one-put WORLD FILE KEY\n");
    return 2;
  }
  std::string value(65536 + 256, '\0');
  int file = ::open(argv[2], O_RDONLY | O_CLOEXEC);
  ssize_t got = file < 0 ? -1 : ::read(file, value.data(), value.size());
  if (file >= 0) ::close(file);
  if (got < 0) {
    std::fprintf(stderr, "vellum-bench-one-put: cannot read %s\n", argv[2]);
    return 1;
  }
  leveldb::Options options = vellum::bench::worldDatabaseOptions();
  options.create_if_missing = true;
  leveldb::DB* opened = nullptr;
  leveldb::Status status = leveldb::DB::Open(options, std::string(argv[1]) + "/db", &opened);
  std::unique_ptr<leveldb::DB> db(opened);
  if (status.ok()) status = db->Put(leveldb::WriteOptions(), argv[3], value);
  if (!status.ok()) {
    std::fprintf(stderr, "vellum-bench-one-put: %s\n", status.ToString().c_str());
    return 1;
  }
  return 0;
}
