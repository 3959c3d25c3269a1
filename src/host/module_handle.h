#pragma once

namespace vellum::host {

// The base address of the loaded image that holds the plugin's code.
void* ownModuleHandle();

}  // namespace vellum::host
