// Micro-benchmarks of the string kernels alone, in bytes of string content per second: the
// reader's check of a string (UTF-8 and escapes), the decoding of escapes into UTF-8, and the
// rewriting into reply string content where it stands, each on plain ASCII, the process
// benchmark's mixed text and a text of escapes only.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "json_reader.h"
#include "json_string.h"

namespace {

constexpr std::size_t KSize = 330;

// piece repeated until the text has at least KSize bytes.
std::string Repeated(std::string_view piece) {
  std::string text;
  while (text.size() < KSize) text += piece;
  return text;
}

std::string PlainText() {
  std::string text(KSize, 'a');
  for (std::size_t i = 0; i < KSize; ++i) text[i] = char('a' + i % 26);
  return text;
}

// The text of process_bench's mixed workload.
std::string MixedText() {
  return Repeated("caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80 \\n \\\" ");
}

std::string EscapesText() {
  return Repeated("\\n\\\"\\\\\\/\\t\\u00e9\\u2713\\ud83d\\ude00\\u001f");
}

std::string TextOf(int which) {
  switch (which) {
    case 0:
      return PlainText();
    case 1:
      return MixedText();
    default:
      return EscapesText();
  }
}

void Name(benchmark::State& state) {
  static const char* const names[] = {"plain", "mixed", "escapes"};
  state.SetLabel(names[state.range(0)]);
}

// The reader's check of one string value: its UTF-8, its escapes and its form.
void BM_ValidateString(benchmark::State& state) {
  const std::string text = TextOf(int(state.range(0)));
  const std::string payload = "\"" + text + "\"";
  for (auto _ : state) benchmark::DoNotOptimize(ParseJSON(payload).Root.Form);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
  Name(state);
}
BENCHMARK(BM_ValidateString)->DenseRange(0, 2);

void BM_DecodeEscapes(benchmark::State& state) {
  const std::string text = TextOf(int(state.range(0)));
  std::string out;
  out.reserve(4 * text.size());
  for (auto _ : state) {
    out.clear();
    benchmark::DoNotOptimize(AppendDecodedStringContent(out, text));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
  Name(state);
}
BENCHMARK(BM_DecodeEscapes)->DenseRange(0, 2);

// The reply's rewriting where the text stands, as the host does it; the text is laid back
// before each round (a copy of a few hundred bytes, included in the figure).
void BM_EscapeForReply(benchmark::State& state) {
  const std::string text = TextOf(int(state.range(0)));
  std::string buffer = text;
  for (auto _ : state) {
    std::memcpy(buffer.data(), text.data(), text.size());
    benchmark::DoNotOptimize(EscapeStringContentInPlace(buffer.data(), buffer, true));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
  Name(state);
}
BENCHMARK(BM_EscapeForReply)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
