#pragma once

#include "picture_operations.h"
#include "vellum/result.h"

namespace vellum::hostapp {

// The picture library's operations, loading the library (and with it libvips) on the first call;
// later calls answer the same. An error names the library and why it did not load. The library
// is looked for in the lib folder beside the program's bin folder, then where the build put it.
// Safe to call from several threads.
Result<const PictureOperations*> pictureOperations();

}  // namespace vellum::hostapp
