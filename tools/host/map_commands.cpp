/*
 * Carries out the add, set, list, del and call commands by calling the remote functions of the
 * session's mods. Each command checks its arguments before its first call, so a usage error
 * changes nothing. Calls run inside guardedCall, which turns an exception into a message and an
 * empty result. Answers go to out, error values included, while explanations go to messages. Maps
 * made and other changes are noted in the run's record, and commands with several calls go on
 * after a failed one, keeping the worst status.
 */
#include "map_commands.h"

#include <algorithm>
#include <exception>
#include <ostream>

#include "answers.h"
#include "call_messages.h"
#include "display_name.h"
#include "host_session.h"
#include "json_values.h"
#include "long_list.h"
#include "map_order.h"
#include "pixel_file_check.h"
#include "poster_commands.h"
#include "remotecall/remote_call.h"
#include "run_record.h"
#include "run_signals.h"
#include "vellum/remote_api.h"

namespace vellum::hostapp {
namespace {

// Describes a call to one of Vellum's own functions for the message about an exception. It carries
// no argument values; runCall builds its own place, which points to them.
CallPlace placeOf(const HostSession& session, const char* function) {
  return CallPlace{remote::kNamespace, function, session.options().modsDirs,
                   session.options().runLevel, nullptr};
}

// Runs one remote call; an exception it raises is described on messages and gives nothing.
template <class Call>
auto guardedCall(std::ostream& messages, const CallPlace& place, Call&& call)
    -> std::optional<decltype(call())> {
  // An empty result means only that the call raised. An answer of false or an error value still
  // comes back as a filled optional, so callers have to test the optional before the answer in it.
  try {
    return call();
  } catch (const std::exception& exception) {
    messages << describeRaised(exception, place) << '\n';
  } catch (...) {
    messages << place.nameSpace << "::" << place.function << " raised a non-standard exception\n";
  }
  return std::nullopt;
}

// What the host sees at each of paths, looked at once before any call.
std::vector<PixelFileLook> lookAtAll(const std::vector<std::string>& paths) {
  // The looks are in the order of paths; callers pair looks[i] with paths[i].
  std::vector<PixelFileLook> looks;
  looks.reserve(paths.size());
  for (const std::string& path : paths) looks.push_back(lookAtPixelFile(path));
  return looks;
}

// Refuses the command when any of paths is a picture or JSON text rather than a pixel file, so
// that nothing is stored.
bool refusePictures(const Command& command, const std::vector<std::string>& paths,
                    const std::vector<PixelFileLook>& looks, std::ostream& messages) {
  bool refused = false;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Goes through all paths rather than stopping at the first, so that one run names every file
    // that is refused. With command.raw set no path is refused.
    if (std::optional<std::string> refusal = pictureRefusal(paths[i], looks[i]);
        refusal && !command.raw) {
      messages << command.name << ": " << *refusal << '\n';
      refused = true;
    }
  }
  if (refused) messages << command.name << ": nothing was stored\n";
  return refused;
}

// Only warns: the file is passed to the call whatever its size.
void warnAboutSize(const std::string& path, const PixelFileLook& look, std::ostream& messages) {
  if (std::optional<std::string> warning = sizeWarning(path, look)) messages << *warning << '\n';
}

// Says why a call answered an error value for the pixel file at path.
void explainErrorValue(const std::string& function, const std::string& path, std::int64_t answer,
                       std::ostream& messages) {
  // Other answers get no message. The function text opens the message as it is, which lets
  // explainVellumAnswer pass a name that begins with "call: ".
  if (answer == remote::kFileNotOpened) {
    messages << function << " answered " << remote::kFileNotOpened << ": " << whyNotOpened(path)
             << '\n';
  } else if (answer == remote::kNoLevelRunning) {
    messages << function << " answered " << remote::kNoLevelRunning
             << ": no level is running (the server was started with --no-level)\n";
  }
}

// Keeps the last `count` of numbers (in making order) that the level drew, dropping those set
// chose, whose making order is unknown.
void keepNewest(std::vector<std::int64_t>& numbers, std::uint64_t count) {
  // Maps chosen by set go first, so that they do not use up places in count. With five drawn maps
  // left and a count of 2, the first three are erased; a count of 0 erases all. This relies on
  // numbers being sorted by madeEarlier already.
  std::erase_if(numbers, [](std::int64_t number) { return !drawnByLevel(number); });
  if (numbers.size() > count) {
    // The size test above keeps this iterator inside the vector, as count is smaller than the size
    // here.
    numbers.erase(numbers.begin(), numbers.end() - static_cast<std::ptrdiff_t>(count));
  }
}

// The message and status for a run of several calls stopped by a signal after done of total.
ExitStatus stopped(std::ostream& messages, const std::string& command, std::size_t done,
                   std::size_t total, const char* what) {
  // Callers ask for a signal between two calls, so the call under way when it arrives is finished
  // and its answer handled before this is said.
  messages << command << ": stopped by " << signalName(interruptingSignal()) << " after " << done
           << " of " << total << ' ' << what << "; the rest were not\n";
  return ExitStatus::kStopped;
}

}  // namespace

ExitStatus runAdd(const Command& command, HostSession& session, std::ostream& out,
                  std::ostream& messages) {
  if (command.poster) return runAddPoster(command, session, out, messages);
  const auto& paths = command.arguments;
  if (paths.empty()) return badUsage(messages, "add: needs at least one FILE");
  // Every file is looked at before the first call, because one refused picture has to stop the
  // whole command while nothing is stored yet.
  const std::vector<PixelFileLook> looks = lookAtAll(paths);
  if (refusePictures(command, paths, looks, messages)) return ExitStatus::kBadUsage;
  // The function and the name used in messages are chosen by the same flag and have to stay
  // paired, or an error would be blamed on the other function.
  const auto& add = command.noAlpha ? session.addMapNoAlpha : session.addMap;
  const char* function = command.noAlpha ? remote::kAddMapNoAlpha.name : remote::kAddMap.name;
  ExitStatus status = ExitStatus::kDone;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (interruptingSignal() != 0) return stopped(messages, "add", i, paths.size(), "files added");
    const std::string& path = paths[i];
    warnAboutSize(path, looks[i], messages);
    std::optional<std::int64_t> mapId =
        guardedCall(messages, placeOf(session, function), [&] { return add(path); });
    // A call that raised has no answer, so no line is written for this file and out can hold fewer
    // lines than there were files.
    if (!mapId) {
      status = worse(status, ExitStatus::kRaised);
      continue;
    }
    // An error value is explained here and still written to out below, so that the caller sees the
    // answer as the function gave it.
    if (isErrorValue(*mapId)) {
      explainErrorValue(function, path, *mapId, messages);
      status = worse(status, ExitStatus::kErrorValue);
    } else {
      // Noted before the number is written, so that the record knows of the map even when the
      // write fails; notePrinted follows only once the number is out.
      runRecord().noteMade(*mapId, path);
    }
    if (Status written = writeAnswer(out, std::to_string(*mapId)); !written.ok()) {
      messages << "add: " << written.message();
      // The caller never learned this map's number, so the map is deleted again rather than left
      // in the world unannounced. Error values made no map and have nothing to take back.
      if (!isErrorValue(*mapId)) {
        // A deletion that raises counts as false here, so the message says that the map stays.
        const bool deleted = guardedCall(messages, placeOf(session, remote::kDelMap.name), [&] {
                               return session.delMap(*mapId);
                             }).value_or(false);
        messages << "; map " << *mapId << ", made from " << displayName(path)
                 << (deleted ? ", is deleted again" : ", stays: it could not be deleted");
        if (deleted) runRecord().noteTakenBack();
      }
      // i counts the files before this one; the file whose number could not be written is not
      // included.
      messages << "; " << i << " of " << paths.size() << " files added\n";
      return ExitStatus::kFailed;
    }
    if (!isErrorValue(*mapId)) runRecord().notePrinted();
  }
  return status;
}

namespace {

// The map number of set, which setMap takes as a signed 32-bit number.
bool parseSetNumber(const std::string& text, std::int32_t* number, std::ostream& messages) {
  // Read as 64 bits first, so that a number too large for setMap is refused instead of wrapping:
  // 2147483648 fits wide but fails the range test. On failure *number is left as it was.
  std::int64_t wide = 0;
  if (!parseNumber(text, &wide) || wide < INT32_MIN || wide > INT32_MAX) {
    messages << "set: the map number must be a whole number from -2147483648 to 2147483647 "
                "(setMap takes a signed 32-bit number), not "
             << shownNumber(text) << '\n';
    return false;
  }
  *number = static_cast<std::int32_t>(wide);
  return true;
}

}  // namespace

ExitStatus runSet(const Command& command, HostSession& session, std::ostream& out,
                  std::ostream& messages) {
  std::int32_t number = 0;
  // Comes before the arguments are indexed below, which needs both of them to be there.
  if (command.arguments.size() != 2) return badUsage(messages, "set: needs FILE NUMBER");
  if (!parseSetNumber(command.arguments[1], &number, messages)) return ExitStatus::kBadUsage;
  const std::string& path = command.arguments[0];
  const std::vector<PixelFileLook> looks = lookAtAll({path});
  if (refusePictures(command, {path}, looks, messages)) return ExitStatus::kBadUsage;
  warnAboutSize(path, looks[0], messages);
  std::optional<std::int64_t> answer = guardedCall(messages, placeOf(session, remote::kSetMap.name),
                                                   [&] { return session.setMap(path, number); });
  if (!answer) return ExitStatus::kRaised;
  ExitStatus status = ExitStatus::kDone;
  if (*answer == number) runRecord().noteChange();
  // A successful setMap of map -1 or -2 answers the same as a failure; the path tells which.
  if (isErrorValue(*answer) &&
      !(*answer == number && lookAtPixelFile(path).problem.empty() && session.level() != nullptr)) {
    // Reached when the error value cannot be the number of a map just set: it differs from the
    // number asked for, the file has a problem, or no level is running. Setting map -1 from a
    // readable file with a level running answers -1 and does not come here.
    explainErrorValue(remote::kSetMap.name, path, *answer, messages);
    status = ExitStatus::kErrorValue;
  }
  if (Status written = writeAnswer(out, std::to_string(*answer)); !written.ok()) {
    messages << "set: " << written.message() << '\n';
    return ExitStatus::kFailed;
  }
  return status;
}

ExitStatus runList(const Command& command, HostSession& session, std::ostream& out,
                   std::ostream& messages) {
  if (!command.arguments.empty() && !command.longList) {
    return badUsage(messages, "list: takes no arguments, not '" +
                                  shortDisplayName(command.arguments[0]) +
                                  "' (maps files are read with --long)");
  }
  // -1 passes, as it stands for a list that is not cut; 0 is a real count and leaves no maps.
  if (command.newest < -1) {
    return badUsage(messages, "list: --newest needs a count of 0 or more, not " +
                                  std::to_string(command.newest));
  }
  std::optional<std::vector<std::int64_t>> numbers = guardedCall(
      messages, placeOf(session, remote::kGetMapList.name), [&] { return session.getMapList(); });
  if (!numbers) return ExitStatus::kRaised;
  // keepNewest cuts from the front and so needs making order, oldest first. Both forms of the list
  // are printed in this order too.
  std::sort(numbers->begin(), numbers->end(), madeEarlier);
  if (command.newest >= 0) keepNewest(*numbers, static_cast<std::uint64_t>(command.newest));
  if (command.longList) {
    // With --long the arguments are maps files; when there are none, writeLongList searches beside
    // the world folder.
    return writeLongList(*numbers, command.arguments, session.options().worldDir, out, messages);
  }
  for (std::int64_t number : *numbers) {
    if (Status written = writeAnswer(out, std::to_string(number)); !written.ok()) {
      messages << "list: " << written.message() << '\n';
      return ExitStatus::kFailed;
    }
  }
  return ExitStatus::kDone;
}

ExitStatus runDel(const Command& command, HostSession& session, std::ostream& out,
                  std::ostream& messages) {
  if (command.poster) return runDelPoster(command, session, out, messages);
  std::vector<std::int64_t> numbers;
  // All numbers are parsed before the first deletion, so a mistyped one late in the list leaves
  // every map in place.
  for (const auto& text : command.arguments) {
    std::int64_t number = 0;
    if (!parseNumber(text, &number)) {
      return badUsage(messages, "del: " + describeBadNumber(text) +
                                    ": map numbers are signed 64-bit whole numbers, "
                                    "-9223372036854775808 to 9223372036854775807");
    }
    numbers.push_back(number);
  }
  if (numbers.empty()) return badUsage(messages, "del: needs at least one NUMBER");
  ExitStatus status = ExitStatus::kDone;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (interruptingSignal() != 0) return stopped(messages, "del", i, numbers.size(), "deleted");
    std::optional<bool> deleted = guardedCall(messages, placeOf(session, remote::kDelMap.name),
                                              [&] { return session.delMap(numbers[i]); });
    // Tests whether the call gave an answer at all; the answer itself is *deleted. A raised call
    // writes no line and the loop moves on to the next number.
    if (!deleted) {
      status = worse(status, ExitStatus::kRaised);
      continue;
    }
    if (*deleted) {
      runRecord().noteChange();
    } else {
      // A map that is not stored does not end the run: "false" is still written for it, and the
      // status remembers it.
      messages << "del: no stored map " << numbers[i] << '\n';
      status = worse(status, ExitStatus::kErrorValue);
    }
    if (Status written = writeAnswer(out, *deleted ? "true" : "false"); !written.ok()) {
      // Adds one for the current map when it was deleted, because the deletion took place before
      // the write failed.
      messages << "del: " << written.message() << "; " << i + (*deleted ? 1 : 0) << " of "
               << numbers.size() << " maps deleted\n";
      return ExitStatus::kFailed;
    }
  }
  return status;
}

namespace {

// What answer of Vellum's function called with values tells, said as add, set and del say it,
// and noted in the run's record when it changed the world; its status.
ExitStatus explainVellumAnswer(const std::string& function,
                               const std::vector<RemoteCall::ValueType>& values,
                               const RemoteCall::ValueType& answer, HostSession& session,
                               std::ostream& messages) {
  // With a wrong number of arguments only an error answer is explained, by the count itself. Past
  // this block the count fits the function, which is what allows values[0] and values[1] to be
  // read below.
  if (std::optional<std::string> count = wrongCount(remote::kNamespace, function, values.size())) {
    if (isErrorAnswer(remote::kNamespace, function, answer)) {
      messages << "call: " << *count << '\n';
      return ExitStatus::kErrorValue;
    }
    return ExitStatus::kDone;
  }
  const auto* number = std::get_if<RemoteCall::NumberType>(&answer.value);
  const auto* path = values.empty() ? nullptr : std::get_if<std::string>(&values[0].value);
  const std::string qualified = "call: " + std::string(remote::kNamespace) + "::" + function;
  if (function == remote::kDelMap.name) {
    // Anything but a boolean true counts as not deleted, an answer of another type included.
    const bool deleted =
        std::get_if<bool>(&answer.value) != nullptr && std::get<bool>(answer.value);
    if (deleted) {
      runRecord().noteChange();
      return ExitStatus::kDone;
    }
    messages << qualified << " answered false: no stored map " << valueToJson(values[0]) << '\n';
    return ExitStatus::kErrorValue;
  }
  // Only a number answered for a path can be a map number or an error value; other answers are
  // left without comment.
  if (number == nullptr || path == nullptr || function == remote::kGetMapList.name) {
    return ExitStatus::kDone;
  }
  if (function == remote::kSetMap.name) {
    // setMap takes the low 32 bits of its number; a success of map -1 or -2 looks like a failure.
    const auto* asked = std::get_if<RemoteCall::NumberType>(&values[1].value);
    // The cast keeps the low 32 bits, as setMap does: asked for 4294967301, which is 4294967296 +
    // 5, it answers 5, and that is a success.
    const bool wroteIt = asked != nullptr && number->i == static_cast<std::int32_t>(asked->i);
    if (wroteIt && (!isErrorValue(number->i) ||
                    (lookAtPixelFile(*path).problem.empty() && session.level() != nullptr))) {
      runRecord().noteChange();
      return ExitStatus::kDone;
    }
  } else if (!isErrorValue(number->i)) {
    // What is left after delMap, getMapList and setMap is treated as an adding function: a number
    // that is no error value is a newly made map.
    runRecord().noteMade(number->i, *path);
    return ExitStatus::kDone;
  }
  explainErrorValue(qualified, *path, number->i, messages);
  return ExitStatus::kErrorValue;
}

}  // namespace

ExitStatus runCall(const Command& command, HostSession& session, std::ostream& out,
                   std::ostream& messages) {
  if (command.arguments.size() < 2) {
    return badUsage(messages, "call: needs NAMESPACE FUNCTION [ARG...]");
  }
  std::vector<RemoteCall::ValueType> values;
  // The first two arguments are the namespace and the function, so arguments[2] is called argument
  // 1 in the message. All are converted before the call, and one that is not valid JSON prevents
  // it.
  for (std::size_t i = 2; i < command.arguments.size(); ++i) {
    Result<RemoteCall::ValueType> value = valueFromJson(command.arguments[i]);
    if (!value.ok()) {
      return badUsage(messages,
                      "call: argument " + std::to_string(i - 1) + ": " + value.status().message());
    }
    values.push_back(std::move(*value));
  }
  const std::string& nameSpace = command.arguments[0];
  const std::string& function = command.arguments[1];
  // Points to values instead of copying them, so values has to stay alive and in place for as long
  // as place is used.
  CallPlace place{nameSpace, function, session.options().modsDirs, session.options().runLevel,
                  &values};
  // The import happens inside the guarded lambda, so an exception from looking up the function is
  // described just like one raised by the call.
  std::optional<RemoteCall::ValueType> answer = guardedCall(
      messages, place, [&] { return RemoteCall::importFunc(nameSpace, function)(values); });
  // explainVellumAnswer may note a new map, so the count is taken before it runs. Comparing the
  // counts after the write tells whether there is a made map to mark as printed.
  const std::size_t madeBefore = runRecord().made().size();
  if (!answer) return ExitStatus::kRaised;
  ExitStatus status = ExitStatus::kDone;
  // Functions of other namespaces have answers whose meaning is unknown here: they are printed,
  // but neither explained nor noted in the record.
  if (nameSpace == remote::kNamespace)
    status = explainVellumAnswer(function, values, *answer, session, messages);
  // Unlike runAdd, a failed write does not delete a map the call made. Returning here skips
  // notePrinted, so the record holds the map as made without marking it printed.
  if (Status written = writeAnswer(out, valueToJson(*answer)); !written.ok()) {
    messages << "call: " << written.message() << '\n';
    return ExitStatus::kFailed;
  }
  if (runRecord().made().size() != madeBefore) runRecord().notePrinted();
  return status;
}

}  // namespace vellum::hostapp
