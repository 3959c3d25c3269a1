// The file-access layer's loops and its opener: a read or write that a signal interrupts goes on
// where it stopped, and only a regular file is opened, anything else refused at once without
// meeting its other side.
#include "file_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "temporary_folder.h"

namespace {

using namespace std::chrono_literals;
using file_access::FileType;
using file_access::OpenRefusal;
using vellum::testing::TemporaryFolder;

std::atomic<int> interruptions{0};

// SIGUSR1 handled without SA_RESTART while it lives, so that a blocked read or write it meets
// fails with EINTR instead of going on by itself.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction action {};
    action.sa_handler = [](int) { interruptions.fetch_add(1); };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGUSR1, &action, &previous_);
    interruptions = 0;
  }
  ~InterruptingSignal() { sigaction(SIGUSR1, &previous_, nullptr); }
  InterruptingSignal(const InterruptingSignal&) = delete;
  InterruptingSignal& operator=(const InterruptingSignal&) = delete;

 private:
  struct sigaction previous_ {};
};

struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0); }
  ~Pipe() {
    for (const int end : ends) {
      if (end >= 0) close(end);
    }
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  [[nodiscard]] int reading() const { return ends[0]; }
  [[nodiscard]] int writing() const { return ends[1]; }
};

TEST(FileAccessLoopTest, ReadUpToGoesOnAfterASignalInterruptsItHalfway) {
  InterruptingSignal signal;
  Pipe pipe;
  std::string got(8, '\0');
  std::size_t read = 0;
  std::thread reader([&] { read = file_access::readUpTo(pipe.reading(), got.data(), got.size()); });
  ASSERT_EQ(write(pipe.writing(), "half", 4), 4);
  std::this_thread::sleep_for(50ms);  // the reader now waits in read() for the rest
  pthread_kill(reader.native_handle(), SIGUSR1);
  std::this_thread::sleep_for(50ms);
  ASSERT_EQ(write(pipe.writing(), "more", 4), 4);
  reader.join();
  EXPECT_EQ(interruptions, 1);
  EXPECT_EQ(read, 8U);
  EXPECT_EQ(got, "halfmore");
}

TEST(FileAccessLoopTest, ReadUpToStopsAtTheEndWithoutAnError) {
  Pipe pipe;
  ASSERT_EQ(write(pipe.writing(), "abc", 3), 3);
  close(pipe.ends[1]);
  pipe.ends[1] = -1;
  std::string got(8, '\0');
  errno = EBADF;
  EXPECT_EQ(file_access::readUpTo(pipe.reading(), got.data(), got.size()), 3U);
  EXPECT_EQ(errno, 0) << "a short read at the end must not look like a failed one";
}

TEST(FileAccessLoopTest, WriteAllGoesOnAfterASignalInterruptsAWriteThatWroteNothing) {
  InterruptingSignal signal;
  Pipe pipe;
  // The pipe is filled first, so that writeAll's first write waits with nothing written.
  const int flags = fcntl(pipe.writing(), F_GETFL);
  fcntl(pipe.writing(), F_SETFL, flags | O_NONBLOCK);
  const std::string filler(4096, 'f');
  std::size_t filled = 0;
  for (ssize_t put = 0; (put = write(pipe.writing(), filler.data(), filler.size())) > 0;) {
    filled += static_cast<std::size_t>(put);
  }
  fcntl(pipe.writing(), F_SETFL, flags);

  std::string bytes(200'000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  int written = -1;
  std::thread writer([&] {
    written = file_access::writeAll(pipe.writing(), bytes.data(), bytes.size());
    close(pipe.ends[1]);  // the reader below sees the end either way
    pipe.ends[1] = -1;
  });
  std::this_thread::sleep_for(50ms);  // the writer now waits in write() for room
  pthread_kill(writer.native_handle(), SIGUSR1);
  std::this_thread::sleep_for(50ms);

  std::string drained(filled + bytes.size(), '\0');
  EXPECT_EQ(file_access::readUpTo(pipe.reading(), drained.data(), drained.size()), drained.size());
  writer.join();
  EXPECT_EQ(interruptions, 1);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(drained.substr(filled), bytes);
}

struct Refusal {
  const char* name;
  FileType type;
};

class OpenRegularFileRefusalTest : public testing::TestWithParam<Refusal> {};

// Each is refused by its type, before anything is opened for reading.
TEST_P(OpenRegularFileRefusalTest, IsRefusedWithWhatItIs) {
  TemporaryFolder folder;
  std::filesystem::create_directory(folder / "folder");
  std::filesystem::create_directory_symlink(folder / "folder", folder / "link-to-folder");
  const std::string name = GetParam().name;
  const std::filesystem::path path =
      name.starts_with('/') ? std::filesystem::path(name) : folder / name;
  const file_access::RegularFile file = file_access::openRegularFile(path);
  EXPECT_FALSE(file.ok()) << name;
  EXPECT_EQ(file.descriptor, -1);
  EXPECT_EQ(file.refusal, OpenRefusal::kNotRegular);
  EXPECT_EQ(file.status.type, GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(NotRegularFiles, OpenRegularFileRefusalTest,
                         testing::Values(Refusal{"folder", FileType::kDirectory},
                                         Refusal{"link-to-folder", FileType::kDirectory},
                                         Refusal{"/dev/zero", FileType::kCharacterDevice},
                                         Refusal{"/dev/null", FileType::kCharacterDevice}));

// A FIFO whose writer waits for a reader: an opener that opened it for reading, even without
// blocking, would let the writer go.
TEST(OpenRegularFileTest, AFifoIsRefusedAtOnceAndItsWaitingWriterKeepsWaiting) {
  TemporaryFolder folder;
  const std::filesystem::path fifo = folder / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> writerOpened{false};
  std::thread writer([&] {
    const int descriptor = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for a reader
    writerOpened = true;
    if (descriptor >= 0) close(descriptor);
  });
  std::this_thread::sleep_for(50ms);

  const file_access::RegularFile file = file_access::openRegularFile(fifo);
  EXPECT_EQ(file.refusal, OpenRefusal::kNotRegular);
  EXPECT_EQ(file.status.type, FileType::kFifo);
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(writerOpened) << "the FIFO was opened for reading";

  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // lets it go
  writer.join();
  close(reader);
}

TEST(OpenRegularFileTest, ARegularFileOpensThroughALinkWithItsSize) {
  TemporaryFolder folder;
  vellum::testing::writeFile(folder / "file", "twelve bytes");
  std::filesystem::create_symlink(folder / "file", folder / "link");
  for (const char* name : {"file", "link"}) {
    const file_access::RegularFile file = file_access::openRegularFile(folder / name);
    ASSERT_TRUE(file.ok()) << name;
    EXPECT_EQ(file.status.type, FileType::kRegular);
    EXPECT_EQ(file.status.size, 12U);
    std::string got(32, '\0');
    got.resize(file_access::readUpTo(file.descriptor, got.data(), got.size()));
    EXPECT_EQ(got, "twelve bytes");
    file_access::closeFile(file.descriptor);
  }
}

TEST(OpenRegularFileTest, WhatDoesNotOpenSaysWhy) {
  TemporaryFolder folder;
  std::filesystem::create_symlink(folder / "gone", folder / "dangling");
  vellum::testing::writeFile(folder / "file", "x");
  struct Case {
    std::filesystem::path path;
    int error;
  };
  for (const Case& missing :
       {Case{folder / "missing", ENOENT}, Case{folder / "dangling", ENOENT},
        Case{folder / "file" / "below", ENOTDIR}, Case{std::string("a\0b", 3), EINVAL}}) {
    const file_access::RegularFile file = file_access::openRegularFile(missing.path);
    EXPECT_EQ(file.refusal, OpenRefusal::kDidNotOpen) << missing.path;
    EXPECT_EQ(file.error, missing.error) << missing.path;
  }
}

}  // namespace
