#pragma once

#include <streambuf>
#include <string>

namespace vellum::hostapp {

// A stream buffer that passes everything on to target, putting prefix before every line, so
// that each message a program writes starts with the program's name.
class LinePrefixBuffer : public std::streambuf {
 public:
  LinePrefixBuffer(std::streambuf* target, std::string prefix)
      : target_(target), prefix_(std::move(prefix)) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override { return target_->pubsync(); }

 private:
  std::streambuf* target_;
  std::string prefix_;
  bool atLineStart_ = true;
};

}  // namespace vellum::hostapp
