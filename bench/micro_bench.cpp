// Micro-benchmarks of the kernels, so that a regression shows where it is.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "json_reader.h"
#include "json_string.h"
#include "number_text.h"
#include "reply.h"

namespace {

std::string LongASCIIPayload(std::size_t size) {
  std::string text(size, 'a');
  for (std::size_t i = 0; i < size; i += 61) text[i] = char('a' + i % 26);
  return "{\"text\": \"" + text + "\"}";
}

void BM_ReaderLongASCIIString(benchmark::State& state) {
  const std::string payload = LongASCIIPayload(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ParseJSON(payload));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(payload.size()));
}
BENCHMARK(BM_ReaderLongASCIIString)->Arg(1 << 10)->Arg(1 << 20);

void BM_EscapeLongASCIIString(benchmark::State& state) {
  const std::string payload = LongASCIIPayload(std::size_t(state.range(0)));
  const std::string_view content(payload.data() + 10, payload.size() - 12);
  std::string out;
  out.reserve(payload.size());
  for (auto _ : state) {
    out.clear();
    AppendEscapedStringContent(out, content);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(content.size()));
}
BENCHMARK(BM_EscapeLongASCIIString)->Arg(1 << 10)->Arg(1 << 20);

// A text of é, ✓, an astral character, \n and \" with ASCII between.
void BM_EscapeMixedText(benchmark::State& state) {
  std::string content;
  while (content.size() < 330)
    content += "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80 \\n \\\" \\u00e9 ";
  std::string out;
  for (auto _ : state) {
    out.clear();
    AppendEscapedStringContent(out, content);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(content.size()));
}
BENCHMARK(BM_EscapeMixedText);

// The same text as a message, read.
void BM_ReaderMixedText(benchmark::State& state) {
  std::string payload = "{\"text\": \"";
  while (payload.size() < 330)
    payload += "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80 \\n \\\" \\u00e9 ";
  payload += "\"}";
  for (auto _ : state) benchmark::DoNotOptimize(ParseJSON(payload));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(payload.size()));
}
BENCHMARK(BM_ReaderMixedText);

void BM_WholeMessage(benchmark::State& state) {
  const std::string payload =
      R"({"id": 7, "text": "hello world 12345", "more": [1, 2, {"a": null}]})";
  // The text is verbatim, so its reply leaves the payload as it is and the buffer can be reused.
  std::string buffer = payload;
  for (auto _ : state) {
    const TJSONDocument document(buffer, ParseJSON(buffer));
    const auto text = document.Find("text");
    TReply reply;
    BuildReply(buffer.data(), *text, ".", reply);
    benchmark::DoNotOptimize(reply.Body().data());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()));
}
BENCHMARK(BM_WholeMessage);

void BM_NumberText(benchmark::State& state) {
  const std::vector<std::string> literals = {"0",
                                             "42",
                                             "-17",
                                             "1.5",
                                             "3.14159265358979",
                                             "1e3",
                                             "6.02214076e23",
                                             "1e-5",
                                             "0.0001",
                                             "123456789012",
                                             "-9223372036854775808",
                                             "2.5E-300",
                                             "1.7976931348623157e308",
                                             "0.1"};
  std::string out;
  for (auto _ : state) {
    for (const auto& literal : literals) {
      out.clear();
      benchmark::DoNotOptimize(AppendNumberText(out, literal, "."));
    }
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(literals.size()));
}
BENCHMARK(BM_NumberText);

}  // namespace

BENCHMARK_MAIN();
