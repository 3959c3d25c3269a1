#pragma once

#include <filesystem>
#include <string>

#include "child_process.h"

namespace vellum::testing {

// The path of Debian's Chromium, or empty when it is not installed.
std::string chromiumPath();

// What headless Chromium at browser prints of the local page at page (its DOM, after the page's
// scripts ran for up to 5 s of its virtual time), with a fresh profile in profileDir and, unless
// empty, a window of windowSize ("1400,1000"). Runs without the sandbox when run as root, which
// Chromium refuses otherwise.
ProcessResult dumpDomInChromium(const std::string& browser, const std::filesystem::path& page,
                                const std::filesystem::path& profileDir,
                                const std::string& windowSize = {});

}  // namespace vellum::testing
