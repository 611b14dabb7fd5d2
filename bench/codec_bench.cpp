// Codec throughput on control files of 1, 8 and 64 MB, and peak memory, for both forms of
// the lines: the LineList the Quorvane program uses and the compact ControlText the tool
// uses. Bytes per second are counted over the plain file's size in both directions, so the
// per-byte cost of the sizes can be compared directly.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "quorvane/controlfile_codec.h"

// The counting operators below pair malloc with free themselves; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Every allocation of the process is counted so that an encode's peak can be reported.
namespace {
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};
}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  const auto now = liveBytes += malloc_usable_size(p);
  for (auto peak = peakBytes.load(); now > peak && !peakBytes.compare_exchange_weak(peak, now);) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  liveBytes -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using quorvane::KeyWords;
using quorvane::LineList;

// A sink that only counts, so that the encoder is timed and not the growth of a string.
class CountingSink final : public quorvane::TextSink {
 public:
  void WriteString(std::string_view text) override { bytes_ += text.size(); }
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t bytes_ = 0;
};

// A plain control file of about `bytes` bytes: a comment, then clear lines and network
// entries in turn, as an operator would write them.
std::string PlainFile(std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 160);  // sized as the file reader sizes a file's text
  text = "// Station Alpha, J. Operator, rev 12 Dec 2026\n";
  char line[160];
  for (unsigned i = 0; text.size() < bytes; ++i) {
    const int n =
        (i % 2 == 0)
            ? std::snprintf(line, sizeof line, "Parameter%u = %u\n", i, i * 7919u)
            : std::snprintf(line, sizeof line,
                            "NetworkEntry %u host-%u.example.net 10.%u.%u.%u port %u weight %u\n",
                            i, i, i % 251, (i / 7) % 251, (i / 13) % 251, 4000 + i % 1000, i % 17);
    text.append(line, static_cast<std::size_t>(n));
  }
  return text;
}

struct Input {
  std::size_t fileBytes = 0;
  LineList lines;
  KeyWords key;
};

Input Parse(const std::string& text) {
  Input input;
  input.fileBytes = text.size();
  std::string first;
  quorvane::ControlText walked;
  quorvane::TakeControlText(text, walked, first, input.key);
  input.lines.assign(walked.begin(), walked.end());
  return input;
}

// Times the encoder over the lines of `input` (either form), counting the file's bytes.
template <class Input>
void TimeEncode(benchmark::State& state, const Input& input) {
  for (auto _ : state) {
    CountingSink sink;
    quorvane::WriteEncryptedControlFile(input.lines, input.key, sink);
    benchmark::DoNotOptimize(sink.bytes());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.fileBytes));
}

// The most that `run` has allocated at once, over `bytes`.
template <class Run>
double PeakOver(std::size_t bytes, Run&& run) {
  const auto base = liveBytes.load();
  peakBytes = base;
  run();
  return static_cast<double>(peakBytes.load() - base) / static_cast<double>(bytes);
}

void BM_Encode(benchmark::State& state) {
  const auto input = Parse(PlainFile(static_cast<std::size_t>(state.range(0)) << 20));
  TimeEncode(state, input);
  // Peak memory of one encode from the plain file's text, as the tool runs it: the lines
  // read from the file and everything the encoder allocates, over the file's size.
  const std::string text = PlainFile(input.fileBytes);
  state.counters["peak_x_input"] = PeakOver(input.fileBytes, [&] {
    const auto again = Parse(text);
    CountingSink sink;
    quorvane::WriteEncryptedControlFile(again.lines, again.key, sink);
  });
}
BENCHMARK(BM_Encode)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state) {
  const auto input = Parse(PlainFile(static_cast<std::size_t>(state.range(0)) << 20));
  quorvane::StringSink encrypted;
  quorvane::WriteEncryptedControlFile(input.lines, input.key, encrypted);
  const auto encoded = Parse(encrypted.text());
  for (auto _ : state) {
    LineList out;
    benchmark::DoNotOptimize(quorvane::DecodeControlFile(encoded.key, encoded.lines, out));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.fileBytes));
}
BENCHMARK(BM_Decode)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// The compact form: the text in one buffer, as the tool reads a file.
struct TextInput {
  std::size_t fileBytes = 0;
  quorvane::ControlText lines;
  KeyWords key;
};

TextInput Take(std::string text) {
  TextInput input;
  input.fileBytes = text.size();
  std::string first;
  quorvane::TakeControlText(std::move(text), input.lines, first, input.key);
  return input;
}

void BM_EncodeText(benchmark::State& state) {
  const auto input = Take(PlainFile(static_cast<std::size_t>(state.range(0)) << 20));
  TimeEncode(state, input);
  // Peak memory of one encode from the file's text, the text included, over its size.
  state.counters["peak_x_input"] = PeakOver(input.fileBytes, [&] {
    const auto again = Take(PlainFile(input.fileBytes));
    CountingSink sink;
    quorvane::WriteEncryptedControlFile(again.lines, again.key, sink);
  });
}
BENCHMARK(BM_EncodeText)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// The checked decoder, as the tool's "Decrypt" runs it, with the plain text written out.
void BM_DecodeText(benchmark::State& state) {
  const auto input = Take(PlainFile(static_cast<std::size_t>(state.range(0)) << 20));
  quorvane::StringSink encrypted;
  quorvane::WriteEncryptedControlFile(input.lines, input.key, encrypted);
  const auto encoded = Take(encrypted.text());
  for (auto _ : state) {
    quorvane::DecodedControlText decoded;
    quorvane::DecodeControlFileChecked(encoded.key, encoded.lines, decoded);
    CountingSink sink;
    decoded.WriteTo(sink);
    benchmark::DoNotOptimize(sink.bytes());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.fileBytes));
}
BENCHMARK(BM_DecodeText)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// The checked decoder's verdict alone, as "verify" runs it.
void BM_CheckText(benchmark::State& state) {
  const auto input = Take(PlainFile(static_cast<std::size_t>(state.range(0)) << 20));
  quorvane::StringSink encrypted;
  quorvane::WriteEncryptedControlFile(input.lines, input.key, encrypted);
  const auto encoded = Take(encrypted.text());
  for (auto _ : state) {
    benchmark::DoNotOptimize(quorvane::CheckControlFile(encoded.key, encoded.lines).status);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.fileBytes));
}
BENCHMARK(BM_CheckText)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

// Every size is timed on memory that the process has touched before: small sizes reuse
// their freed memory between iterations anyway, and without this the large ones would pay
// the system's first touch of each new page on every iteration. --first-touch keeps
// the C library's defaults, to see that cost as well.
int main(int argc, char** argv) {
  bool firstTouch = false;
  for (int i = 1; i < argc; ++i) firstTouch |= std::string_view(argv[i]) == "--first-touch";
  if (!firstTouch) {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
