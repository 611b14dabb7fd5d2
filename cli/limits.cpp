/*
 * Turns the texts of --max-input and --wait into limits that the file layer keeps for the whole
 * process. Each option has a check, whose non-empty return makes CLI11 refuse the text, and a
 * callback, which gets the accepted value and sets the limit. No state is kept here, so a later
 * run in the same process keeps the earlier limits until ResetLimits is called.
 */
#include "cli/limits.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>

#include "quorvane/textfile.h"

namespace qvcli {

namespace {

// The longest wait that is kept as asked: a year is no wait for a file but a mistake, and
// larger numbers would not fit the layer's clock.
constexpr double kMaxWaitSeconds = 365.0 * 24 * 3600;

}  // namespace

std::string ParseSize(std::string_view text, std::uint64_t& bytes) {
  std::uint64_t number = 0;
  // from_chars skips no blanks and takes no sign for an unsigned number, so " 5" and "-1" fail, as
  // does a number beyond 64 bits. Whatever follows the digits becomes the unit.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end == text.data()) {
    return "SIZE is a number of bytes, with K, M or G for KiB, MiB or GiB";
  }
  std::string unit(end, text.data() + text.size());
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // "64MiB" is cut from "MIB" to "M", shift 20, and gives 67108864 bytes; "64MB" is refused, as
  // "B" counts only alone.
  if (unit.ends_with("IB")) unit.resize(unit.size() - 2);
  int shift = 0;
  if (unit == "K") {
    shift = 10;
  } else if (unit == "M") {
    shift = 20;
  } else if (unit == "G") {
    shift = 30;
  } else if (!unit.empty() && unit != "B") {
    return "SIZE is a number of bytes, with K, M or G for KiB, MiB or GiB";
  }
  const std::uint64_t ceiling = quorvane::kMaxPlainTextBytes;
  // The ceiling is shifted down instead of the number up, so a huge number with G cannot overflow
  // and slip under the bound.
  if (number == 0 || number > (ceiling >> shift)) {
    return "SIZE is 1 byte at least and " + std::to_string(ceiling) +
           " bytes at most, the most plain text whose encrypted file the format allows";
  }
  bytes = number << shift;
  return {};
}

void AddInputBoundOption(CLI::App& app) {
  app.add_option_function<std::string>(
         "--max-input",
         [](const std::string& text) {
           std::uint64_t bytes = 0;
           ParseSize(text, bytes);  // checked below before this runs
           quorvane::SetTextFileLimit(bytes);
         },
         "Refuse plain text larger than SIZE (default 64M; K, M, G)")
      ->type_name("SIZE")
      // The last one counts, so that the one a refusal advises can be added to any line.
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->check([](const std::string& text) {
        std::uint64_t bytes = 0;
        return ParseSize(text, bytes);
      });
}

void AddWaitOption(CLI::App& command) {
  command
      .add_option_function<double>(
          "--wait",
          [](double seconds) {
            // Capped before the conversion, because the check lets infinity through and llround
            // has no valid result for it; it becomes 31536000000 ms.
            const auto kept = std::min(seconds, kMaxWaitSeconds);
            quorvane::SetLockWait(std::chrono::milliseconds(std::llround(kept * 1000)));
          },
          "Wait up to SECONDS for a file another program has in use")
      ->type_name("SECONDS")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->check([](const std::string& text) {
        double seconds = -1;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        const bool number = error == std::errc() && end == text.data() + text.size();
        // NaN is refused too, as it compares false with 0.
        return number && seconds >= 0 ? std::string()
                                      : std::string("SECONDS is a number, 0 or more");
      });
}

void ResetLimits() {
  quorvane::SetTextFileLimit(quorvane::kDefaultTextFileBytes);
  quorvane::SetLockWait(std::chrono::milliseconds(0));
}

}  // namespace qvcli
