#pragma once

#include "picture_module_operations.h"
#include "vellum/result.h"

namespace vellum::hostapp {

// The picture module's operations, loading the module (and with it libvips) on the first call;
// later calls answer the same. An error names the module and why it did not load. The module
// is looked for in the lib folder beside the program's bin folder, then where the build put it.
// Safe to call from several threads.
Result<const PictureModuleOperations*> pictureModule();

}  // namespace vellum::hostapp
