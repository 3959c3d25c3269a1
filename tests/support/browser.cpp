/*
 * Finds an installed Chromium and runs it headless as a child process, waiting for it to exit.
 * dumpDomInChromium() only adds the switches for printing a page and hands over to
 * runHeadlessChromium(), which puts the caller's arguments after its own, so the page's address
 * ends the command line.
 */
#include "browser.h"

#include <unistd.h>

#include "temporary_folder.h"

namespace vellum::testing {

std::string chromiumPath() {
  for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  return {};
}

ProcessResult runHeadlessChromium(const std::string& browser,
                                  const std::vector<std::string>& arguments) {
  const TemporaryFolder home(systemTemporaryParent(), "vellum-chromium");
  // env sets TMPDIR for the browser alone; this process's own environment stays as it is.
  std::vector<std::string> argv{"/usr/bin/env",
                                "TMPDIR=" + home.path().string(),
                                browser,
                                "--headless",
                                "--disable-gpu",
                                "--no-first-run",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--user-data-dir=" + (home / "profile").string()};
  if (geteuid() == 0) argv.emplace_back("--no-sandbox");
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProcess(argv);
}

ProcessResult dumpDomInChromium(const std::string& browser, const std::filesystem::path& page,
                                const std::string& windowSize) {
  std::vector<std::string> arguments{"--disable-quic", "--disable-sync",
                                     "--virtual-time-budget=5000", "--dump-dom"};
  if (!windowSize.empty()) arguments.push_back("--window-size=" + windowSize);
  arguments.push_back("file://" + std::filesystem::absolute(page).string());
  return runHeadlessChromium(browser, arguments);
}

}  // namespace vellum::testing
