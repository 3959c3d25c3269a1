#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"

namespace vellum::testing {

// The path of Debian's Chromium, or empty when it is not installed.
std::string chromiumPath();

// Runs headless Chromium at browser with arguments after its common switches, with a fresh
// profile and its own temporary folder ($TMPDIR) in a short folder of its own, removed
// afterwards: Chromium's sockets there need short paths, whatever the tests' $TMPDIR is. Runs
// without the sandbox when run as root, which Chromium refuses otherwise.
ProcessResult runHeadlessChromium(const std::string& browser,
                                  const std::vector<std::string>& arguments);

// What headless Chromium at browser prints of the local page at page (its DOM, after the page's
// scripts ran for up to 5 s of its virtual time), with, unless empty, a window of windowSize
// ("1400,1000").
ProcessResult dumpDomInChromium(const std::string& browser, const std::filesystem::path& page,
                                const std::string& windowSize = {});

}  // namespace vellum::testing
