// Opening a pixel file has no effect on anything but a regular file: a process waiting on the
// other side of a FIFO keeps waiting, and a regular file under a lease opens as a plain open
// would open it.
#include "maps/pixel_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iterator>
#include <thread>

#include "temporary_folder.h"

namespace {

using namespace std::chrono_literals;
using vellum::PixelFile;
using vellum::testing::patternedPixelFile;
using vellum::testing::TemporaryFolder;
using vellum::testing::writeFile;

std::string contentOf(PixelFile& file) {
  return {std::istreambuf_iterator<char>(file.stream()), std::istreambuf_iterator<char>()};
}

TEST(PixelFileTest, FifoWithAWaitingWriterIsNotOpenedAndTheWriterKeepsWaiting) {
  TemporaryFolder folder;
  std::string fifo = (folder / "fifo.bin").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> writerOpened{false};
  std::thread writer([&] {
    int descriptor = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for a reader
    writerOpened = true;
    if (descriptor >= 0) close(descriptor);
  });
  std::this_thread::sleep_for(50ms);

  PixelFile file(fifo);
  EXPECT_FALSE(file.isOpen());
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(writerOpened) << "the type check opened the FIFO for reading";

  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // lets the writer go
  writer.join();
  close(reader);
}

// A lease of the given type on a file of this process, given up after a while on another
// thread. The process ignores SIGIO meanwhile: the kernel sends it when an open breaks the lease.
class LeasedFile {
 public:
  LeasedFile(const std::string& path, int leaseType) {
    previous_ = signal(SIGIO, SIG_IGN);
    descriptor_ = open(path.c_str(), (leaseType == F_RDLCK ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    leased_ = descriptor_ >= 0 && fcntl(descriptor_, F_SETLEASE, leaseType) == 0;
    releaser_ = std::thread([this] {
      std::this_thread::sleep_for(200ms);
      givenUp_ = true;
      fcntl(descriptor_, F_SETLEASE, F_UNLCK);
    });
  }
  ~LeasedFile() {
    releaser_.join();
    close(descriptor_);
    signal(SIGIO, previous_);
  }
  [[nodiscard]] bool leased() const { return leased_; }
  // True once the lease is being given up.
  [[nodiscard]] bool givenUp() const { return givenUp_; }

 private:
  int descriptor_ = -1;
  bool leased_ = false;
  std::atomic<bool> givenUp_{false};
  std::thread releaser_;
  sighandler_t previous_;
};

class LeasedPixelFileTest : public ::testing::TestWithParam<int> {};

TEST_P(LeasedPixelFileTest, OpensAsAPlainOpenWould) {
  TemporaryFolder folder;
  std::string path = (folder / "pic.bin").string();
  writeFile(path, patternedPixelFile(5));
  LeasedFile lease(path, GetParam());
  if (!lease.leased()) GTEST_SKIP() << "this file system gives no leases";

  PixelFile file(path);
  bool openedAfterTheLease = lease.givenUp();
  ASSERT_TRUE(file.isOpen());
  EXPECT_EQ(contentOf(file), patternedPixelFile(5));
  if (GetParam() == F_RDLCK) {
    EXPECT_FALSE(openedAfterTheLease) << "a read lease lets readers in at once";
  } else {
    EXPECT_TRUE(openedAfterTheLease) << "a write lease holds a reader until it is given up";
  }
}

INSTANTIATE_TEST_SUITE_P(Leases, LeasedPixelFileTest, ::testing::Values(F_RDLCK, F_WRLCK),
                         [](const auto& info) {
                           return std::string(info.param == F_RDLCK ? "Read" : "Write");
                         });

}  // namespace
