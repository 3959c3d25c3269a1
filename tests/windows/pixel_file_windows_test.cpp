// The pixel file's Windows opener: only a regular file on a disk is read; a device or a pipe is
// refused by its name before anything is opened, so that a pipe's server sees no client.
#include <windows.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "maps/pixel_file.h"
#include "temporary_folder.h"

namespace {

using vellum::PixelFile;
using vellum::testing::TemporaryFolder;

std::string contentsThrough(PixelFile& file) {
  return {std::istreambuf_iterator<char>(file.stream()), std::istreambuf_iterator<char>()};
}

TEST(WindowsPixelFileTest, ARegularFileIsReadWholeAlsoWhileAnotherProgramHoldsItOpen) {
  TemporaryFolder folder;
  const std::string bytes = vellum::testing::patternedPixelFile(3);
  vellum::testing::writeFile(folder / "face.bin", bytes);
  // Held open for writing, without sharing deletion, as an editor might hold it.
  HANDLE writer = ::CreateFileW((folder / "face.bin").c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  PixelFile file((folder / "face.bin").string());
  ASSERT_TRUE(file.isOpen());
  EXPECT_EQ(contentsThrough(file), bytes);
  ::CloseHandle(writer);
}

class WindowsPixelFileRefusalTest : public testing::TestWithParam<std::string> {};

TEST_P(WindowsPixelFileRefusalTest, DoesNotOpen) {
  TemporaryFolder folder;
  std::filesystem::create_directory(folder / "a-folder");
  std::string path = GetParam();
  if (path.rfind("HERE/", 0) == 0) path = (folder / path.substr(5)).string();
  PixelFile file(path);
  EXPECT_FALSE(file.isOpen()) << path;
  EXPECT_TRUE(file.stream().fail());
}

INSTANTIATE_TEST_SUITE_P(NotRegularFiles, WindowsPixelFileRefusalTest,
                         testing::Values("HERE/missing.bin", "HERE/a-folder", "NUL", "nul.bin",
                                         "CON", "HERE/COM1.txt", "HERE/LPT3", "CONIN$",
                                         "\\\\.\\NUL", "//./nul", "", std::string("a\0b", 3)));

TEST(WindowsPixelFileTest, APipeIsRefusedWithoutConnectingToItsServer) {
  const std::string name = "\\\\.\\pipe\\vellum-test-" + std::to_string(::GetCurrentProcessId());
  HANDLE server = ::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_NOWAIT,
                                     1, 65536, 65536, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  for (const std::string& path : {name, std::string("//localhost/pipe/") + name.substr(9)}) {
    PixelFile file(path);
    EXPECT_FALSE(file.isOpen()) << path;
  }
  // A non-blocking pipe with no client yet answers that it is still listening.
  EXPECT_FALSE(::ConnectNamedPipe(server, nullptr));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PIPE_LISTENING));
  ::CloseHandle(server);
}

}  // namespace
