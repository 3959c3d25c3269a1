#pragma once

// The loader's mod records and the remote-call facility, as the plugin shell uses them.
#include "ll/mod.h"
#include "remotecall/remote_call.h"
