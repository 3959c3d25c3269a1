// vellum-host: runs the stand-in game server on a world folder with the mods loaded, and calls
// Vellum's remote functions the way another plugin would.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "command_dispatch.h"
#include "command_line.h"
#include "command_table.h"
#include "console.h"
#include "help_text.h"
#include "host_session.h"
#include "line_prefix_buffer.h"
#include "mc/level_storage.h"
#include "process_setup.h"
#include "repair_command.h"
#include "run_record.h"
#include "run_signals.h"

#include "vellum/version.h"

// The mods folder loaded when --mods is not given, from the program's own folder.
#ifndef VELLUM_DEFAULT_MODS_DIR
#define VELLUM_DEFAULT_MODS_DIR "../lib/vellum/mods"
#endif
// The mods folder of the installed program, when the program's own folder cannot be told.
#ifndef VELLUM_INSTALLED_MODS_DIR
#define VELLUM_INSTALLED_MODS_DIR "/usr/local/lib/vellum/mods"
#endif

namespace {

using vellum::hostapp::Command;
using vellum::hostapp::ExitStatus;

constexpr const char* kProgram = "vellum-host";

// Writes text to standard output; false, with a message, when it cannot be written whole (a
// full device, a closed standard output or pipe).
bool writeOut(const std::string& text, const char* what, std::ostream& messages) {
  errno = 0;
  const bool written =
      std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  if (!written) {
    messages << "cannot write " << what
             << " to standard output: " << (errno != 0 ? std::strerror(errno) : "the write failed")
             << '\n';
  }
  return written;
}

// The mods folder loaded when --mods is not given: beside the program's bin folder, the program
// found through /proc/self/exe or, without /proc, through the path it was started by when that
// names a folder; otherwise the installed program's. Never a path relative to the working folder
// alone: whatever lies there would be loaded and run.
std::filesystem::path defaultModsFolder(const char* startedAs) {
  std::error_code error;
  std::filesystem::path program = vellum::hostapp::programFile();
  if (program.empty() || !program.is_absolute()) {
    const std::filesystem::path started = startedAs != nullptr ? startedAs : "";
    program = started.has_parent_path() ? std::filesystem::absolute(started, error)
                                        : std::filesystem::path();
    if (error || program.empty()) return VELLUM_INSTALLED_MODS_DIR;
  }
  return (program.parent_path() / VELLUM_DEFAULT_MODS_DIR).lexically_normal();
}

// A stop takes its status from the signal, e.g. 130 for SIGINT; the other statuses are their own
// enum values.
int exitCode(ExitStatus status) {
  if (status == ExitStatus::kStopped) {
    return vellum::hostapp::exitStatusForSignal(vellum::hostapp::interruptingSignal());
  }
  return static_cast<int>(status);
}

}  // namespace

int main(int argc, char** argv) {
  vellum::hostapp::watchStopSignals();
  vellum::hostapp::prepareStandardStreams();
  vellum::hostapp::LinePrefixBuffer prefixed(std::cerr.rdbuf(), std::string(kProgram) + ": ");
  std::ostream messages(&prefixed);

  vellum::Result<vellum::hostapp::CommandLine> line =
      vellum::hostapp::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!line.ok()) {
    messages << line.status().message() << '\n';
    return static_cast<int>(ExitStatus::kBadUsage);
  }
  using Ask = vellum::hostapp::CommandLine::Ask;
  if (line->ask != Ask::kRun) {
    const bool written =
        line->ask == Ask::kVersion
            ? writeOut("vellum-host " VELLUM_VERSION_STRING "\n", "the version", messages)
        : line->ask == Ask::kProgramHelp
            ? writeOut(vellum::hostapp::programHelp(), "the help", messages)
            : writeOut(
                  vellum::hostapp::commandHelp(*vellum::hostapp::findCommand(line->command.name)),
                  "the help", messages);
    return static_cast<int>(written ? ExitStatus::kDone : ExitStatus::kFailed);
  }
  vellum::hostapp::HostOptions options = line->options;
  const Command& command = line->command;
  options.mayCreateWorld = vellum::hostapp::commandStores(command);
  options.readsOnly = vellum::hostapp::commandOnlyReads(command);
  options.makesMaps = vellum::hostapp::commandMakesMaps(command);
  if (options.modsDirs.empty()) options.modsDirs.push_back(defaultModsFolder(argv[0]));

  if (command.name == "repair") {
    const vellum::hostapp::IdleWindow repairing("while repairing the world");
    return static_cast<int>(vellum::hostapp::runRepair(options.worldDir, std::cout, messages));
  }
  try {
    std::optional<vellum::hostapp::IdleWindow> opening(std::in_place, "while opening the world");
    vellum::hostapp::HostSession session(options, messages);
    opening.reset();
    if (const int signal = vellum::hostapp::interruptingSignal(); signal != 0) {
      messages << "stopped by " << vellum::hostapp::signalName(signal)
               << " while starting; the command did not run\n";
      return vellum::hostapp::exitStatusForSignal(signal);
    }
    ExitStatus status = command.name == "console"
                            ? vellum::hostapp::runConsole(std::cin, session, std::cout, messages)
                            : vellum::hostapp::runCommand(command, session, std::cout, messages);
    if (command.name == "console" && std::ferror(stdin) != 0) {
      messages << "console: cannot read standard input: " << std::strerror(errno) << '\n';
      status = vellum::hostapp::worse(status, ExitStatus::kFailed);
    }
    std::cout.flush();
    status = vellum::hostapp::finishRun(status, messages);
    messages.flush();
    return exitCode(status);
  } catch (const std::exception& error) {
    messages << error.what() << '\n';
    return static_cast<int>(ExitStatus::kFailed);
  }
}
