// The least a world growing through the console must do, as a program of its own: LevelDB alone
// (the project's build, the world's options) replaying a list of writes on a world's database,
// each put reading its value from a file first as the console's add reads its picture.
//
//   vellum-bench-raw-growth WORLD VALUE_FILE OPERATIONS [CHECKPOINT...]
//
// OPERATIONS holds one write a line, "put KEY" or "del KEY", and is read whole before the
// database opens. At each CHECKPOINT (a count of keys stored: puts less deletes, reached at a
// put) the program prints one line, "CHECKPOINT MEAN_US LONGEST_MS SLOW WHOLE_US": the mean time
// of each of the last 2,000 puts up to it (or of all of them, when fewer; the deletes among them
// included), the longest single write so far, how many writes so far took more than 50 ms, and the
// mean time of each put from the first put's end to this one. The database is closed at the end,
// as the console closes it.
#include <fcntl.h>
#include <leveldb/db.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "world_db_options.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Operation {
  bool isPut = true;
  std::string key;
};

bool readWhole(const char* path, std::string& into) {
  const int file = ::open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  into.resize(1 << 17);
  std::size_t used = 0;
  for (;;) {
    const ssize_t got = ::read(file, into.data() + used, into.size() - used);
    if (got <= 0) {
      ::close(file);
      into.resize(used);
      return got == 0;
    }
    used += static_cast<std::size_t>(got);
    if (used == into.size()) into.resize(into.size() * 2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: vellum-bench-raw-growth WORLD VALUE_FILE OPERATIONS [CHECKPOINT...]\n");
    return 2;
  }
  std::vector<Operation> operations;
  {
    std::ifstream in(argv[3]);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("put ", 0) == 0 || line.rfind("del ", 0) == 0) {
        operations.push_back({line[0] == 'p', line.substr(4)});
      }
    }
  }
  std::vector<long long> checkpoints;
  for (int at = 4; at < argc; ++at) checkpoints.push_back(std::atoll(argv[at]));
  std::sort(checkpoints.begin(), checkpoints.end());

  leveldb::Options options = vellum::bench::worldDatabaseOptions();
  options.create_if_missing = true;
  ::mkdir(argv[1], 0755);  // the world folder, as the console makes it; LevelDB makes db/
  leveldb::DB* opened = nullptr;
  leveldb::Status status = leveldb::DB::Open(options, std::string(argv[1]) + "/db", &opened);
  std::unique_ptr<leveldb::DB> db(opened);

  constexpr long long kMeanOver = 2000;
  constexpr double kSlowMs = 50;
  std::vector<Clock::time_point> putEnds;  // when each put returned
  putEnds.reserve(operations.size());
  double longestMs = 0;
  long long slow = 0;
  std::size_t nextCheckpoint = 0;
  long long stored = 0;
  std::string value;
  Clock::time_point start = Clock::now();
  for (std::size_t at = 0; status.ok() && at < operations.size(); ++at) {
    const Operation& operation = operations[at];
    if (operation.isPut) {
      if (!readWhole(argv[2], value)) {
        std::fprintf(stderr, "vellum-bench-raw-growth: cannot read %s\n", argv[2]);
        return 1;
      }
      status = db->Put(leveldb::WriteOptions(), operation.key, value);
    } else {
      status = db->Delete(leveldb::WriteOptions(), operation.key);
    }
    const Clock::time_point end = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(end - start).count();
    longestMs = std::max(longestMs, ms);
    slow += ms > kSlowMs ? 1 : 0;
    start = end;
    if (!operation.isPut) {
      --stored;
      continue;
    }
    ++stored;
    putEnds.push_back(end);
    const auto puts = static_cast<long long>(putEnds.size());
    while (nextCheckpoint < checkpoints.size() && checkpoints[nextCheckpoint] <= stored) {
      const long long over = std::min(kMeanOver, puts - 1);
      const double spanUs = over == 0 ? 0
                                      : std::chrono::duration<double, std::micro>(
                                            putEnds.back() - putEnds[putEnds.size() - 1 - over])
                                            .count();
      const double sinceFirstUs =
          puts < 2 ? 0
                   : std::chrono::duration<double, std::micro>(putEnds.back() - putEnds.front())
                             .count() /
                         static_cast<double>(puts - 1);
      std::printf("%lld %.1f %.2f %lld %.1f\n", checkpoints[nextCheckpoint],
                  over == 0 ? 0 : spanUs / static_cast<double>(over), longestMs, slow,
                  sinceFirstUs);
      ++nextCheckpoint;
    }
  }
  if (!status.ok()) {
    std::fprintf(stderr, "vellum-bench-raw-growth: %s\n", status.ToString().c_str());
    return 1;
  }
  return 0;
}
