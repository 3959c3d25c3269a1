#pragma once

namespace vellum::game {

// The base address of the loaded image that holds the plugin's code.
void* ownModuleHandle();

}  // namespace vellum::game
