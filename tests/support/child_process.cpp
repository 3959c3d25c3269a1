/*
 * Starts programs with posix_spawn() and offers runProcess() as the one-call form built on Child.
 * Child's constructor in turn calls spawnChild() with its pipe ends as descriptors 0, 1 and 2.
 */
#include "child_process.h"

#include <spawn.h>
#include <unistd.h>

#include <cstring>

namespace vellum::testing {

Result<pid_t> spawnChild(const std::vector<std::string>& argv,
                         const std::vector<ChildDescriptor>& descriptors) {
  // posix_spawn() wants non-const char pointers, so they point into this copy, which has to
  // outlive the call.
  std::vector<std::string> arguments = argv;
  std::vector<char*> pointers;
  pointers.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const ChildDescriptor& descriptor : descriptors) {
    if (descriptor.ours >= 0) {
      posix_spawn_file_actions_adddup2(&actions, descriptor.ours, descriptor.child);
    } else {
      posix_spawn_file_actions_addopen(&actions, descriptor.child, descriptor.file.c_str(),
                                       descriptor.flags, 0600);
    }
  }
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0)
    return Status::error("cannot start " + argv.at(0) + ": " + std::strerror(failed));
  return pid;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input) {
  Child child(argv);
  // The answer is ignored on purpose: a child that stops reading early still has an exit status
  // and output to report.
  child.feedAll(input);
  ProcessResult result;
  result.exitCode = child.finish();
  result.out = child.out();
  result.err = child.err();
  return result;
}

}  // namespace vellum::testing
