// Loader glue: which loaded image is the plugin's, for the loader and the facility to tie
// what the plugin registers to it.
#pragma once

namespace vellum::binding {

// The base address of the loaded image that holds the plugin's code.
void* ownModuleHandle();

}  // namespace vellum::binding
