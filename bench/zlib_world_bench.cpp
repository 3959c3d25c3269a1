// A world whose tables are zlib-compressed, as the game writes them, against the same world with
// plain tables: whole vellum-host commands on each, and the LevelDB and zlib work under them.
//
//   list/world:W     `vellum-host --world W list`, every map's number, one process per iteration
//                    (manual time: the whole process)
//   render/world:W   `vellum-host --world W render N OUT.bin` of the map in the middle
//   add/world:W      `vellum-host --world W add FILE`, each run on a fresh copy of the world
//                    (made untimed, its tables hard-linked)
//   walk/world:W     in process: a LevelDB iteration over every map key and value, checksums
//                    verified as the storage verifies them; counter table_mib
//   inflate          in process: zlib alone inflating every data block of the zlib world, each
//                    into the same buffer
//
// W is plain (uncompressed tables) or zlib (every data block raw deflate, block type 4). Both
// worlds hold the same --maps records, written in key order into as many tables.
#include <benchmark/benchmark.h>
#include <leveldb/db.h>
#include <leveldb/filter_policy.h>
#include <leveldb/iterator.h>
#include <leveldb/options.h>
#include <leveldb/write_batch.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench_flags.h"
#include "mc/level.h"
#include "mc/level_storage.h"
#include "measured_process.h"
#include "scratch_folder.h"
#include "stored_worlds.h"
#include "vellum/map_key.h"

#ifndef VELLUM_HOST_PROGRAM
#error "VELLUM_HOST_PROGRAM must name the vellum-host executable"
#endif

namespace vellum::bench {
namespace {

// A face that deflates about as a converted picture with some detail does: colours that change
// every eight columns and every row, and one pixel in four offset by up to 31 in each channel.
// Its stored record deflates 2.6 times (the fixture prints the figure). Faces vellum-convert made
// deflated 1.3 times (a photo) to 15 times (the demo picture, with its large flat areas); a flat
// face deflates 800 times, and the tests' patterned face, a hash of each pixel's index, hardly
// at all.
std::string gradientFace() {
  std::string bytes(kFaceBytes, '\0');
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  for (std::size_t y = 0; y < 128; ++y) {
    for (std::size_t x = 0; x < 128; ++x) {
      const bool noisy = next() % 4 == 0;
      const std::size_t base[3] = {(x >> 3) << 4, y * 2, ((x + y) >> 3) << 3};
      char* pixel = &bytes[4 * (y * 128 + x)];
      for (int channel = 0; channel < 3; ++channel) {
        pixel[channel] = static_cast<char>(base[channel] + (noisy ? next() % 32 : 0));
      }
      pixel[3] = static_cast<char>(0xFF);  // opaque, so that add stores these very bytes
    }
  }
  return bytes;
}

// How many times raw deflate at zlib's default level shrinks bytes.
double deflateRatio(const std::string& bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  const double ratio = double(bytes.size()) / double(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return ratio;
}

// The world's database opened with openRawDb's options (those of the stand-in's storage) but
// writing compression's tables.
std::unique_ptr<leveldb::DB> openDb(const std::filesystem::path& worldDir,
                                    leveldb::CompressionType compression,
                                    bool createIfMissing = false) {
  leveldb::Options options;
  options.compression = compression;
  options.create_if_missing = createIfMissing;
  options.paranoid_checks = true;
  static const leveldb::FilterPolicy* const kBloomFilter = leveldb::NewBloomFilterPolicy(10);
  options.filter_policy = kBloomFilter;
  const StorageOptions storage;
  options.write_buffer_size = storage.writeBufferBytes;
  options.max_file_size = storage.maxFileBytes;
  options.max_open_files = storage.maxOpenFiles;
  leveldb::DB* db = nullptr;
  leveldb::Status status = leveldb::DB::Open(options, (worldDir / "db").string(), &db);
  if (!status.ok()) {
    throw std::runtime_error("cannot open " + worldDir.string() + ": " + status.ToString());
  }
  return std::unique_ptr<leveldb::DB>(db);
}

leveldb::ReadOptions checkedReads() {
  leveldb::ReadOptions readOptions;
  readOptions.verify_checksums = true;
  readOptions.fill_cache = false;
  return readOptions;
}

// A block of a table file: its bytes start at offset and run size bytes, then its type byte.
struct BlockHandle {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

std::uint64_t readVarint(std::string_view& in) {
  std::uint64_t value = 0;
  for (int shift = 0; shift < 64 && !in.empty(); shift += 7) {
    const auto byte = static_cast<unsigned char>(in.front());
    in.remove_prefix(1);
    value |= std::uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80u) == 0) return value;
  }
  throw std::runtime_error("a table holds a broken varint");
}

BlockHandle readHandle(std::string_view& in) {
  BlockHandle handle;
  handle.offset = readVarint(in);
  handle.size = readVarint(in);
  return handle;
}

// Inflates raw deflate input whole into the front of out, growing it when it is too short (the
// stream's total_out tells how much it holds). Returns false when it is not one complete stream.
bool inflateWhole(z_stream& stream, std::string_view input, std::string& out) {
  inflateReset(&stream);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  int result = Z_OK;
  while (result == Z_OK) {
    if (stream.total_out == out.size()) out.resize(out.size() * 2 + 4096);
    stream.next_out = reinterpret_cast<Bytef*>(out.data()) + stream.total_out;
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    result = inflate(&stream, Z_NO_FLUSH);
  }
  return result == Z_STREAM_END && stream.avail_in == 0;
}

// One raw-inflate stream, kept for a whole run.
class Inflater {
 public:
  Inflater() {
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) throw std::runtime_error("inflateInit2");
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
};

// A table file's bytes and the handles of its data blocks, read from its index block.
struct TableFile {
  std::string bytes;
  std::vector<BlockHandle> dataBlocks;

  [[nodiscard]] unsigned typeOf(const BlockHandle& block) const {
    return static_cast<unsigned char>(bytes.at(block.offset + block.size));
  }
  [[nodiscard]] std::string_view contentsOf(const BlockHandle& block) const {
    return std::string_view(bytes).substr(block.offset, block.size);
  }
};

// Reads the table at path: its footer, then its index block (inflated first when zlib
// compressed it), whose every entry is the handle of one data block. Throws std::runtime_error
// when the file is not such a table.
TableFile readTable(const std::filesystem::path& path, Inflater& inflater) {
  constexpr std::size_t kFooterBytes = 48;
  constexpr std::uint64_t kTableMagic = 0xdb4775248b80fb57ull;
  TableFile table{readFile(path), {}};
  const std::string& bytes = table.bytes;
  std::uint64_t magic = 0;
  if (bytes.size() < kFooterBytes) throw std::runtime_error(path.string() + " is no table");
  std::memcpy(&magic, bytes.data() + bytes.size() - 8, 8);
  if (magic != kTableMagic) throw std::runtime_error(path.string() + " is no table");
  std::string_view footer = std::string_view(bytes).substr(bytes.size() - kFooterBytes);
  readHandle(footer);  // the metaindex block
  const BlockHandle indexHandle = readHandle(footer);
  std::string inflated;
  std::string_view index = table.contentsOf(indexHandle);
  switch (table.typeOf(indexHandle)) {
    case 0:
      break;
    case 4:
      if (!inflateWhole(inflater.stream(), index, inflated)) {
        throw std::runtime_error(path.string() + ": its index block does not inflate");
      }
      index = std::string_view(inflated).substr(0, inflater.stream().total_out);
      break;
    default:
      throw std::runtime_error(path.string() + ": its index block is of another type");
  }
  // A block's entries, then one 32-bit offset per restart point and their count.
  const std::runtime_error broken(path.string() + ": its index block is broken");
  std::uint32_t restarts = 0;
  if (index.size() < 4) throw broken;
  std::memcpy(&restarts, index.data() + index.size() - 4, 4);
  if ((std::uint64_t{restarts} + 1) * 4 > index.size()) throw broken;
  std::string_view entries = index.substr(0, index.size() - 4 * (std::size_t{restarts} + 1));
  while (!entries.empty()) {
    readVarint(entries);  // the bytes the key shares with the entry before
    const std::uint64_t keyBytes = readVarint(entries);
    const std::uint64_t valueBytes = readVarint(entries);
    if (keyBytes > entries.size() || valueBytes > entries.size() - keyBytes) throw broken;
    entries.remove_prefix(keyBytes);
    std::string_view value = entries.substr(0, valueBytes);
    entries.remove_prefix(valueBytes);
    table.dataBlocks.push_back(readHandle(value));
  }
  return table;
}

// Every table file of the world's database, read as readTable reads one.
std::vector<TableFile> readTables(const std::filesystem::path& worldDir) {
  Inflater inflater;
  std::vector<TableFile> tables;
  for (const auto& entry : std::filesystem::directory_iterator(worldDir / "db")) {
    if (entry.path().extension() == ".ldb") tables.push_back(readTable(entry.path(), inflater));
  }
  return tables;
}

// What the fixture makes and every benchmark reads: the face, both worlds, and the zlib world's
// tables held in memory for the inflate benchmark.
class Fixture {
 public:
  explicit Fixture(std::int64_t maps) : maps_(maps), scratch_(scratchRoot(), "vellum-zlib") {
    const std::string face = gradientFace();
    writeFile(pixelFile(), face);
    fillWorld(plainWorld(), face, maps);
    // Opened once more, so that the last records leave the log for a table and every run meets
    // an empty log.
    openDb(plainWorld(), leveldb::kNoCompression).reset();
    makeZlibCopy();
    zlibTables_ = readTables(zlibWorld());
    checkWorlds(face);
    std::cerr << "one stored record deflates " << deflateRatio(storedRecordOf(face, 0))
              << " times; tables: plain " << tableMib(plainWorld()) << " MiB, zlib "
              << tableMib(zlibWorld()) << " MiB\n";
  }

  [[nodiscard]] std::int64_t maps() const { return maps_; }
  [[nodiscard]] std::filesystem::path pixelFile() const { return scratch_ / "face.bin"; }
  [[nodiscard]] std::filesystem::path plainWorld() const { return scratch_ / "plain"; }
  [[nodiscard]] std::filesystem::path zlibWorld() const { return scratch_ / "zlib"; }
  [[nodiscard]] const std::filesystem::path& folder() const { return scratch_.path(); }
  [[nodiscard]] const std::vector<TableFile>& zlibTables() const { return zlibTables_; }
  // The number of the map in the middle of the world.
  [[nodiscard]] std::int64_t middleMap() const { return Level::kFirstUniqueId + maps_ / 2; }

  [[nodiscard]] std::filesystem::path world(bool zlib) const {
    return zlib ? zlibWorld() : plainWorld();
  }

  static double tableMib(const std::filesystem::path& worldDir) {
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(worldDir / "db")) {
      if (entry.path().extension() == ".ldb") bytes += entry.file_size();
    }
    return double(bytes) / (1 << 20);
  }

 private:
  // The zlib world: the plain world's records written afresh, in key order, into a database that
  // compresses its tables, so that both hold their records in tables alike. A CompactRange over
  // a copy of the plain world would not do: it merges each level into the next, and the tables
  // of the deepest level that nothing above them overlaps (here most of them) stay as they were.
  void makeZlibCopy() {
    std::filesystem::create_directories(zlibWorld());
    for (const auto& entry : std::filesystem::directory_iterator(plainWorld())) {
      if (entry.path().filename() != "db") {
        std::filesystem::copy(entry.path(), zlibWorld() / entry.path().filename(),
                              std::filesystem::copy_options::recursive);
      }
    }
    {
      std::unique_ptr<leveldb::DB> plain = openDb(plainWorld(), leveldb::kNoCompression);
      std::unique_ptr<leveldb::DB> zlib =
          openDb(zlibWorld(), leveldb::kZlibRawCompression, /*createIfMissing=*/true);
      std::unique_ptr<leveldb::Iterator> iterator(plain->NewIterator(checkedReads()));
      leveldb::WriteBatch batch;
      for (iterator->SeekToFirst(); iterator->Valid(); iterator->Next()) {
        batch.Put(iterator->key(), iterator->value());
        if (batch.ApproximateSize() >= std::size_t{1} << 20) {
          check(zlib->Write(leveldb::WriteOptions(), &batch), "writing the zlib world");
          batch.Clear();
        }
      }
      check(iterator->status(), "reading the plain world");
      check(zlib->Write(leveldb::WriteOptions(), &batch), "writing the zlib world");
    }
    openDb(zlibWorld(), leveldb::kZlibRawCompression).reset();  // the log into a table
  }

  // Throws unless each world is what its name says to vellum-host info, every data block of the
  // zlib world is raw deflate, and both worlds list every map and render the face.
  void checkWorlds(const std::string& face) const {
    std::size_t dataBlocks = 0;
    for (const TableFile& table : zlibTables_) {
      for (const BlockHandle& block : table.dataBlocks) {
        if (table.typeOf(block) != 4) {
          throw std::runtime_error("the zlib world holds a data block of type " +
                                   std::to_string(table.typeOf(block)));
        }
        ++dataBlocks;
      }
    }
    if (dataBlocks < static_cast<std::size_t>(maps_)) {
      throw std::runtime_error("the zlib world holds fewer data blocks than maps");
    }
    for (bool zlib : {false, true}) {
      const std::string what = zlib ? "zlib" : "plain";
      const std::filesystem::path info = scratch_ / "info.txt";
      const std::filesystem::path list = scratch_ / "list.txt";
      const std::filesystem::path rendered = scratch_ / "rendered.bin";
      const std::string worldDir = world(zlib).string();
      if (runToEnd({VELLUM_HOST_PROGRAM, "--world", worldDir, "info"}, std::nullopt, info).status !=
              0 ||
          runToEnd({VELLUM_HOST_PROGRAM, "--world", worldDir, "list"}, std::nullopt, list).status !=
              0 ||
          runToEnd({VELLUM_HOST_PROGRAM, "--world", worldDir, "render", std::to_string(middleMap()),
                    rendered.string()})
                  .status != 0) {
        throw std::runtime_error("vellum-host failed on the " + what + " world");
      }
      const std::string expected = zlib ? "compression: zlib" : "compression: none";
      const std::string said = readFile(info);
      if (said.find(expected) == std::string::npos) {
        std::string message = "vellum-host info does not say " + expected;
        message += " of the " + what + " world:\n";
        throw std::runtime_error(message + said);
      }
      std::ifstream lines(list);
      std::int64_t listed = 0;
      for (std::string line; std::getline(lines, line);) ++listed;
      if (listed != maps_) throw std::runtime_error("vellum-host list missed maps of " + what);
      if (readFile(rendered) != face) {
        throw std::runtime_error("the " + what + " world's map renders another face");
      }
    }
  }

  static void check(const leveldb::Status& status, const std::string& what) {
    if (!status.ok()) throw std::runtime_error(what + ": " + status.ToString());
  }

  std::int64_t maps_;
  TemporaryFolder scratch_;
  std::vector<TableFile> zlibTables_;
};

// Times the command that makeCommand makes, one whole process per iteration.
template <class MakeCommand>
void timeProcesses(benchmark::State& state, MakeCommand makeCommand) {
  for ([[maybe_unused]] auto _ : state) {
    ChildExit exit = runToEnd(makeCommand());
    state.SetIterationTime(exit.seconds);
    if (exit.status != 0) {
      state.SkipWithError("a run failed");
      break;
    }
  }
}

void listRun(benchmark::State& state, Fixture* fixture, bool zlib) {
  timeProcesses(state, [&] {
    return std::vector<std::string>{VELLUM_HOST_PROGRAM, "--world", fixture->world(zlib).string(),
                                    "list"};
  });
}

void renderRun(benchmark::State& state, Fixture* fixture, bool zlib) {
  const std::string out = (fixture->folder() / "render.bin").string();
  timeProcesses(state, [&] {
    return std::vector<std::string>{VELLUM_HOST_PROGRAM,
                                    "--world",
                                    fixture->world(zlib).string(),
                                    "render",
                                    std::to_string(fixture->middleMap()),
                                    out};
  });
}

void addRun(benchmark::State& state, Fixture* fixture, bool zlib) {
  for ([[maybe_unused]] auto _ : state) {
    TemporaryFolder world(fixture->folder(), "world");
    cloneWorld(fixture->world(zlib), world.path());
    ChildExit exit = runToEnd({VELLUM_HOST_PROGRAM, "--world", world.path().string(), "add",
                               fixture->pixelFile().string()});
    state.SetIterationTime(exit.seconds);
    if (exit.status != 0) {
      state.SkipWithError("a run failed");
      break;
    }
  }
}

void walkRun(benchmark::State& state, Fixture* fixture, bool zlib) {
  std::unique_ptr<leveldb::DB> db =
      openDb(fixture->world(zlib), zlib ? leveldb::kZlibRawCompression : leveldb::kNoCompression);
  const leveldb::Slice prefix(kMapKeyPrefix.data(), kMapKeyPrefix.size());
  for ([[maybe_unused]] auto _ : state) {
    std::int64_t maps = 0;
    std::size_t valueBytes = 0;
    std::unique_ptr<leveldb::Iterator> iterator(db->NewIterator(checkedReads()));
    for (iterator->Seek(prefix); iterator->Valid() && iterator->key().starts_with(prefix);
         iterator->Next()) {
      ++maps;
      valueBytes += iterator->value().size();
    }
    if (!iterator->status().ok() || maps != fixture->maps()) {
      state.SkipWithError("the walk missed maps");
      break;
    }
    benchmark::DoNotOptimize(valueBytes);
  }
  state.counters["table_mib"] = Fixture::tableMib(fixture->world(zlib));
}

void inflateRun(benchmark::State& state, Fixture* fixture) {
  Inflater inflater;
  std::string out;
  for ([[maybe_unused]] auto _ : state) {
    std::size_t inflatedBytes = 0;
    for (const TableFile& table : fixture->zlibTables()) {
      for (const BlockHandle& block : table.dataBlocks) {
        if (!inflateWhole(inflater.stream(), table.contentsOf(block), out)) {
          state.SkipWithError("a block does not inflate");
          return;
        }
        inflatedBytes += inflater.stream().total_out;
      }
    }
    benchmark::DoNotOptimize(inflatedBytes);
  }
}

}  // namespace
}  // namespace vellum::bench

int main(int argc, char** argv) {
  using namespace vellum::bench;
  BenchFlags flags(&argc, argv,
                   {{"maps", "10000"}, {"repetitions", "3"}, {"runs", "10"}, {"list_runs", "3"}});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  const auto repetitions = static_cast<int>(flags.number("repetitions"));
  const std::int64_t runs = flags.number("runs");
  const std::int64_t listRuns = flags.number("list_runs");
  try {
    Fixture fixture(flags.number("maps"));
    auto add = [&](const std::string& name, std::int64_t iterations, auto function,
                   auto... arguments) {
      return benchmark::RegisterBenchmark(name.c_str(), function, &fixture, arguments...)
          ->Iterations(iterations)
          ->Repetitions(repetitions)
          ->DisplayAggregatesOnly(true)
          ->Unit(benchmark::kMillisecond);
    };
    for (bool zlib : {false, true}) {
      const std::string world = zlib ? "/world:zlib" : "/world:plain";
      add("list" + world, listRuns, listRun, zlib)->UseManualTime();
      add("render" + world, runs, renderRun, zlib)->UseManualTime();
      add("add" + world, runs, addRun, zlib)->UseManualTime();
      add("walk" + world, listRuns, walkRun, zlib);
    }
    add("inflate", listRuns, inflateRun);
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& error) {
    std::cerr << "vellum-bench-zlib: " << error.what() << '\n';
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}
