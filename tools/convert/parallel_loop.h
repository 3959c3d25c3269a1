// Running independent pieces of work on several threads, results taken in order.
#pragma once

#include <cstddef>
#include <functional>

#include "imaging/status.h"

namespace vellum {

// Runs work(i) for every i below `count` on up to `threads` threads (at least one; the calling
// thread waits), and calls done(i, status) on the calling thread for each i in rising order, as
// soon as work(i) and every earlier one have finished. `work` must be safe to run on several
// threads at once.
void runInOrder(std::size_t count, unsigned threads, const std::function<Status(std::size_t)>& work,
                const std::function<void(std::size_t, const Status&)>& done);

}  // namespace vellum
