#include "quorvanecontrolfile_setup/messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace qvsetup {

using quorvane::DecodeStatus;
using quorvane::FileErrorCause;

const char kCommentRuleMessage[] =
    "First line of the input control file must be a comment.\n\nTypically, yhis is a "
    "description of the station, author, revision date, etc";

std::string Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

std::string FileErrorMessage(const quorvane::FileError& fileExc) {
  const char* name = fileExc.fileName.c_str();
  switch (fileExc.cause) {
    case FileErrorCause::locked:
      return Printf("ERROR: %s\nwhile attempting to open\n%s", "File is in use by another program",
                    name);
    case FileErrorCause::read:
      return Printf("ERROR: %s\nwhile reading\n%s",
                    quorvane::SystemErrorText(fileExc.osError).c_str(), name);
    case FileErrorCause::zeroByte:
      return Printf(
          "ERROR: line %zu of\n%s\nholds a zero byte, which a text file cannot hold.\n"
          "Remove it with a text editor and try again.",
          fileExc.line, name);
    case FileErrorCause::utf16:
      return Printf(
          "ERROR:\n%s\nis saved as UTF-16 (Unicode) text.\n"
          "Save it as ANSI or UTF-8 text and try again.",
          name);
    case FileErrorCause::tooLarge:
      return Printf("ERROR:\n%s\nis too large to be read into memory.", name);
    case FileErrorCause::write:
    case FileErrorCause::flush:
    case FileErrorCause::replace:
      return WriteErrorMessage(fileExc);
    case FileErrorCause::open:
    case FileErrorCause::none:
      break;
  }
  return Printf("ERROR: %s\nwhile attempting to open\n%s",
                quorvane::SystemErrorText(fileExc.osError).c_str(), name);
}

std::string WriteErrorMessage(const quorvane::FileError& fileExc) {
  const char* doing =
      fileExc.cause == FileErrorCause::replace ? "while replacing" : "while writing";
  return Printf("ERROR: %s\n%s\n%s\nThe previous file is unchanged.",
                quorvane::SystemErrorText(fileExc.osError).c_str(), doing,
                fileExc.fileName.c_str());
}

std::string DecodeErrorMessage(const quorvane::DecodeReport& report, std::string_view fileName) {
  const std::string name(fileName);
  const char* again = "Encrypt QuorvaneControlFile_In.txt again to make a new one.";
  switch (report.status) {
    case DecodeStatus::noBlock:
      return Printf(
          "ERROR:\n%s\nis not an encrypted control file: it has no \"Network\" line.\n"
          "Nothing was written.",
          name.c_str());
    case DecodeStatus::severalBlocks:
      return Printf(
          "ERROR:\n%s\nholds a second encrypted block at line %zu; a control file has "
          "one.\n%s\nNothing was written.",
          name.c_str(), report.line, again);
    case DecodeStatus::noChecksum:
      return Printf(
          "ERROR:\n%s\nends without its \"Checksum\" line: the file is cut short.\n%s\n"
          "Nothing was written.",
          name.c_str(), again);
    case DecodeStatus::checksumMismatch:
      return Printf(
          "ERROR: checksum mismatch at line %zu of\n%s\n(stored %X, computed %X): the "
          "encrypted block was changed.\n%s\nNothing was written.",
          report.line, name.c_str(), report.storedChecksum, report.computedChecksum, again);
    case DecodeStatus::badBlockLength:
      return Printf(
          "ERROR:\n%s\nholds an encrypted block of %zu bytes, not a multiple of 16.\n"
          "%s\nNothing was written.",
          name.c_str(), report.blockBytes, again);
    case DecodeStatus::blockTooLarge:
      return Printf("ERROR:\n%s\nholds an encrypted block of 2 GiB or more.\nNothing was written.",
                    name.c_str());
    case DecodeStatus::notNetworkEntries:
      return Printf(
          "ERROR:\n%s\ndoes not decrypt to network entries under its first line.\n"
          "The first line was probably edited after encryption; restore it, or %s\n"
          "Nothing was written.",
          name.c_str(), again);
    case DecodeStatus::ok:
      break;
  }
  return {};
}

std::string BlockTooLargeMessage(std::string_view fileName) {
  return Printf(
      "ERROR:\n%s\nholds network entries of 2 GiB or more, more than one encrypted "
      "block can hold.\nNothing was written.",
      std::string(fileName).c_str());
}

std::string ReadBackMessage(std::string_view fileName, std::string_view why) {
  return Printf(
      "ERROR: the new file did not read back as written (%s)\n%s\n"
      "The previous file is unchanged.",
      std::string(why).c_str(), std::string(fileName).c_str());
}

}  // namespace qvsetup
