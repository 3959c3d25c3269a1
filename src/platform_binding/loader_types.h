// Loader glue: the loader's mod records and the remote-call facility, as the plugin shell uses
// them. The game server's types are in platform_types.h.
#pragma once

#include "ll/mod.h"
#include "remotecall/remote_call.h"
