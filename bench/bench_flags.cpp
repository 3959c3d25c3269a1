/*
 * Takes the program's own flags out of argv before other parsers see it, and keeps their values as
 * text until number() parses them.
 */
#include "bench_flags.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

namespace vellum::bench {

BenchFlags::BenchFlags(int* argc, char** argv, std::map<std::string, std::string> defaults)
    : values_(std::move(defaults)) {
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    std::string_view argument = argv[i];
    std::size_t equals = argument.find('=');
    if (argument.starts_with("--") && equals != std::string_view::npos) {
      auto found = values_.find(std::string(argument.substr(2, equals - 2)));
      if (found != values_.end()) {
        found->second = std::string(argument.substr(equals + 1));
        continue;
      }
    }
    // kept never exceeds i, so only slots already read are overwritten: with --jobs=8 taken from
    // slot 1, slot 2 moves to slot 1.
    argv[kept++] = argv[i];
  }
  *argc = kept;
}

const std::string& BenchFlags::text(const std::string& name) const { return values_.at(name); }

long long BenchFlags::number(const std::string& name) const {
  const std::string& value = text(name);
  long long parsed = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
  // from_chars accepts a leading number and stops, so "12x" is caught only by end falling short.
  if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
    throw std::invalid_argument("--" + name + " needs a whole number, not '" + value + "'");
  }
  return parsed;
}

}  // namespace vellum::bench
