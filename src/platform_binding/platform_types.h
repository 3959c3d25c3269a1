// The game-server types (and the loader's optional_ref) that the game operations take and the
// maps layer works with. The plugin's other code includes this header or loader_types.h, never
// the platform's own.
#pragma once

#include "ll/optional_ref.h"
#include "mc/dimension.h"
#include "mc/level.h"
#include "mc/level_storage.h"
#include "mc/map_data_manager.h"
#include "mc/map_item_saved_data.h"
