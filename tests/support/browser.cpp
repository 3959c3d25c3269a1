/*
 * Looks for a usable Chromium binary and runs it headless through runProcess(), so that the DOM it
 * prints comes back as the result's out. chromiumPath() gives an empty string when no candidate is
 * executable, and dumpDomInChromium() does not check for that, so callers test it first.
 */
#include "browser.h"

#include <unistd.h>

#include <vector>

namespace vellum::testing {

std::string chromiumPath() {
  for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  return {};
}

ProcessResult dumpDomInChromium(const std::string& browser, const std::filesystem::path& page,
                                const std::filesystem::path& profileDir,
                                const std::string& windowSize) {
  std::vector<std::string> argv{browser,
                                "--headless",
                                "--disable-gpu",
                                "--disable-quic",
                                "--no-first-run",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync",
                                "--user-data-dir=" + profileDir.string(),
                                "--virtual-time-budget=5000",
                                "--dump-dom",
                                "file://" + std::filesystem::absolute(page).string()};
  // Options go in directly after argv[0], which keeps the page's URL last; with both inserts,
  // --no-sandbox ends up before --window-size.
  if (!windowSize.empty()) argv.insert(argv.begin() + 1, "--window-size=" + windowSize);
  if (geteuid() == 0) argv.insert(argv.begin() + 1, "--no-sandbox");
  return runProcess(argv);
}

}  // namespace vellum::testing
