#pragma once

#include "platform_types.h"

namespace vellum::binding {

// The running level, asked afresh from the loader; empty while none runs. Do not keep it.
optional_ref<Level> runningLevel();

}  // namespace vellum::binding
