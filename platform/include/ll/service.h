#pragma once

#include "ll/optional_ref.h"

class Level;

namespace ll::service::bedrock {

// The running level, asked afresh each time; empty while no level runs. Do not keep it.
optional_ref<Level> getLevel();

// Makes level the running level (null: none runs). Called by the server's host process.
void setLevel(Level* level);

}  // namespace ll::service::bedrock
