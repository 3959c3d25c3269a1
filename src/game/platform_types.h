#pragma once

// The game-server and loader types the plugin works with. The plugin's other code includes
// this header, never the platform's own.
#include "ll/optional_ref.h"
#include "mc/dimension.h"
#include "mc/level.h"
#include "mc/level_storage.h"
#include "mc/map_data_manager.h"
#include "mc/map_item_saved_data.h"
