// What vellum-host sets up of its own process, one file per platform (process_setup_posix.cpp,
// process_setup_windows.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace vellum::hostapp {

// Standard input, output and error closed by whoever started the program would be handed to
// the first files it opens, the world's among them, and answers written there. Each closed one
// is opened on the null device for reading, so that writing an answer fails as it should.
// Standard output and input also carry bytes unchanged (no line-end translation).
void prepareStandardStreams();

// The running program's own file; empty when it cannot be told.
std::filesystem::path programFile();

// Standard output when it is a pipe: how many bytes of it its reader has not read yet, and
// whether the reader is gone.
struct StandardOutputPipe {
  std::uint64_t unread = 0;
  bool readerGone = false;
};

// Standard output as a pipe, now; nothing when it is no pipe or (on Windows) cannot be told.
std::optional<StandardOutputPipe> standardOutputPipe();

// True when standard input is a terminal (a person types the commands).
bool standardInputIsTerminal();

}  // namespace vellum::hostapp
