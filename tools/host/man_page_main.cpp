// vellum-host-man-page OUT INCLUDE: writes vellum-host's man page to OUT, made from the command
// table, with the sections of INCLUDE (help2man's include format: "[SECTION]" lines, then roff)
// after its own. Dated SOURCE_DATE_EPOCH when set, today otherwise. Run at build time.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "man_page.h"
#include "vellum/version.h"

namespace {

// "January 2027": the month the page is dated.
std::string pageDate() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  const std::time_t when =
      epoch != nullptr && *epoch != '\0' ? std::strtoll(epoch, nullptr, 10) : std::time(nullptr);
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[64];
  return std::strftime(text, sizeof text, "%B %Y", &parts) != 0 ? text : "";
}

// The sections of an include file as roff: each "[NAME]" line a section heading.
std::string includedSections(std::istream& in) {
  std::string roff;
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      roff += ".SH \"" + line.substr(1, line.size() - 2) + "\"\n";
    } else {
      roff += line + '\n';
    }
  }
  return roff;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vellum-host-man-page OUT INCLUDE\n";
    return 2;
  }
  std::ifstream include(argv[2]);
  if (!include) {
    std::cerr << "vellum-host-man-page: cannot read " << argv[2] << '\n';
    return 1;
  }
  const std::string page =
      vellum::hostapp::manPage(VELLUM_VERSION_STRING, pageDate(), includedSections(include));
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << page;
  out.close();
  if (!out) {
    std::cerr << "vellum-host-man-page: cannot write " << argv[1] << '\n';
    return 1;
  }
  return 0;
}
