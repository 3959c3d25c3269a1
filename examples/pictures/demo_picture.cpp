// vellum-demo-picture: writes the demo's landscape picture as a PNG.

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>
#include <vips/vips8>

#include "draw_landscape.h"
#include "formats/atomic_file.h"
#include "imaging/vips_runtime.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// drawLandscape() needs each side to be at least 16, so the range check on both options keeps that
// precondition: 15 is refused as bad usage, 16 is accepted.
constexpr int kMinSide = 16;
constexpr int kMaxSide = 8192;

int run(int argc, char** argv) {
  CLI::App app("Draws the Vellum demo picture, a framed landscape with marked corners, as a PNG.",
               "vellum-demo-picture");
  app.footer("Exit codes: 0 written, 1 cannot write OUT.png, 2 bad usage.");
  std::string out;
  int width = 512;
  int height = 512;
  app.add_option("out", out, "PNG file to write")->required()->type_name("OUT.png");
  app.add_option("--width", width, "Width in pixels (default 512)")
      ->check(CLI::Range(kMinSide, kMaxSide));
  app.add_option("--height", height, "Height in pixels (default 512)")
      ->check(CLI::Range(kMinSide, kMaxSide));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& failure) {
    // exit() prints the message, but its CLI11 code is dropped so that every bad command line ends
    // with 2, as the footer says.
    app.exit(failure);
    return kExitUsage;
  }

  // Declared before any image exists and destroyed when run() returns, so libvips outlives the
  // picture; parsing comes first, so --help never starts it.
  vellum::VipsRuntime vips(argv[0]);
  if (!vips.status().ok()) {
    std::fprintf(stderr, "vellum-demo-picture: error: %s\n", vips.status().message().c_str());
    return kExitFailed;
  }
  std::vector<std::uint8_t> png;
  try {
    void* buffer = nullptr;
    std::size_t size = 0;
    // libvips computes pixels lazily, so most of the drawing happens during this PNG encoding, and
    // its errors surface here.
    vellum::drawLandscape(width, height).write_to_buffer(".png", &buffer, &size);
    png.assign(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + size);
    // The caller owns the buffer, which GLib allocated, hence g_free() once the bytes are copied.
    g_free(buffer);
  } catch (const vips::VError& error) {
    std::fprintf(stderr, "vellum-demo-picture: error: cannot draw: %s\n", error.what());
    return kExitFailed;
  }
  vellum::Status written = vellum::writeFileAtomically(out, png);
  if (!written.ok()) {
    std::fprintf(stderr, "vellum-demo-picture: error: %s\n", written.message().c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
