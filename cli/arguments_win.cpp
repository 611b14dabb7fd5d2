#include "cli/arguments_win.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <iostream>

#include "quorvane/sysio_win.h"
#include "quorvane/textfile_stdio.h"

namespace qvcli {

Utf8Arguments::Utf8Arguments() {
  int count = 0;
  if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count); wide != nullptr) {
    for (int i = 0; i < count; ++i) arguments_.push_back(quorvane::sysio::Utf8(wide[i]));
    ::LocalFree(wide);
  }
  for (auto& argument : arguments_) pointers_.push_back(argument.data());
  pointers_.push_back(nullptr);
}

namespace {

// Hands each piece straight to the sink: standard error is unbuffered.
class StandardErrorBuffer final : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    xsputn(&byte, 1);
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    quorvane::StandardOutputSink sink(quorvane::OutputLineEnds::asWritten, 2,
                                      std::string(quorvane::kStandardErrorName));
    sink.WriteString(std::string_view(text, static_cast<std::size_t>(count)));
    quorvane::FileError ignored;
    // Nothing is left to say a message could not be said.
    return sink.Finish(ignored) ? count : 0;
  }
};

}  // namespace

Utf8StandardError::Utf8StandardError()
    : buffer_(std::make_unique<StandardErrorBuffer>()), previous_(std::cerr.rdbuf(buffer_.get())) {}

Utf8StandardError::~Utf8StandardError() { std::cerr.rdbuf(previous_); }

}  // namespace qvcli
