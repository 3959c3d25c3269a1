#pragma once

#include <map>
#include <string>

namespace vellum::bench {

// A benchmark program's own flags, given as --name=value among Google Benchmark's flags.
class BenchFlags {
 public:
  // Takes every --name=value whose name is in defaults out of argv (adjusting *argc), leaving
  // the other arguments for Google Benchmark.
  BenchFlags(int* argc, char** argv, std::map<std::string, std::string> defaults);

  // The value of flag name, which must be one of the defaults' names.
  [[nodiscard]] const std::string& text(const std::string& name) const;

  // The value of flag name as a whole number. Throws std::invalid_argument when it is not one.
  [[nodiscard]] long long number(const std::string& name) const;

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace vellum::bench
