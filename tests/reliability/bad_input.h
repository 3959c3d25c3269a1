// vellum-host as a separate process on a folder of inputs good and bad: the fixture the bad-input
// tests share, and one table row's shape.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "host_runs.h"
#include "temporary_folder.h"

namespace vellum::testing {

// A folder of inputs good and bad, and a world to run vellum-host on.
class BadInputTest : public ::testing::Test {
 protected:
  BadInputTest();

  std::string path(const std::string& name) const { return (folder_.path() / name).string(); }

  // Replaces each @name in text by the path of that input: @PIC is pic.bin, @FIFO fifo.bin, ...
  std::string expand(const std::string& text) const;

  // vellum-host on worldDir (default: this test's world) with args, each expanded.
  ProcessResult host(const std::vector<std::string>& args, const std::string& input = {},
                     const std::string& worldDir = {});

  std::string world() const { return path("world"); }

  // Makes a map from pic.bin on the test's world and checks that it renders: the world works.
  void expectWorldStillWorks();

  TemporaryFolder folder_;
};

// One run of vellum-host (its args expanded) and what it must answer. An empty errPart with exit
// status 0 means standard error must be empty.
struct BadInputCase : HostCase {
  BadInputCase(const char* name, std::vector<std::string> args, const char* out, int exitCode,
               const char* errPart, const char* face = nullptr, bool keepAlpha = true)
      : HostCase{name, std::move(args), out, exitCode, errPart}, face(face), keepAlpha(keepAlpha) {}

  // When set, the answer is a map number whose map renders as this input would (@SIX, ...).
  const char* face;
  bool keepAlpha;
};

inline void PrintTo(const BadInputCase& test, std::ostream* out) { *out << test.name; }

class BadInputCaseTest : public BadInputTest, public ::testing::WithParamInterface<BadInputCase> {};

// Answers that many rows share: a new map's number, and a remote argument of the wrong kind.
constexpr const char* kNumber = "-[0-9]{10,}\n";
constexpr const char* kWrongKind = "; nothing ran (std::bad_variant_access)";
constexpr const char* kWrongCount = ": the facility answered false and nothing ran";

}  // namespace vellum::testing
