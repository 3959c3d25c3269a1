// libvips driven from many threads at once, as a parallel batch does: small pipelines built,
// run and dropped on every thread. Debian 12's libvips and orc corrupt the heap here when the
// vector path is on, so this crashes the process unless VipsRuntime turned it off.

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "imaging/vips_runtime.h"

namespace vellum {
namespace {

using vips::VImage;

TEST(VipsThreadsTest, ManyThreadsBuildAndDropShrinkingPipelines) {
  VipsRuntime runtime("vips_threads_test");
  ASSERT_TRUE(runtime.status().ok()) << runtime.status().message();
  constexpr int kThreads = 16;
  constexpr int kPipelinesPerThread = 250;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&failures, t] {
      for (int i = 0; i < kPipelinesPerThread; ++i) {
        try {
          // 8-bit pictures of varied sizes reduced by varied factors: each reduce compiles and
          // frees its own vector programs.
          const int width = 40 + (t * 7 + i * 13) % 90;
          const VImage picture =
              VImage::black(width, 30 + i % 50, VImage::option()->set("bands", 3))
                  .linear(1.0, 40.0 + t)
                  .cast(VIPS_FORMAT_UCHAR);
          const double average = picture.resize(0.21 + (i % 7) * 0.1).avg();
          if (average < 39.0 || average > 57.0) ++failures;
        } catch (const vips::VError&) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace vellum
