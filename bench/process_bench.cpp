// Whole-process figures for a native messaging host beside two baselines measured in the same
// run: a framing-only C host (the cost of the I/O alone) and cat (raw pipe bandwidth).
// Usage: process_bench HOST FRAMING_HOST [--quick]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "frame_length.h"

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

std::string Frame(const std::string& payload) {
  const std::array<char, 4> length = EncodeFrameLength(std::uint32_t(payload.size()));
  return std::string(length.data(), length.size()) + payload;
}

struct TChild {
  pid_t Pid = -1;
  int Input = -1;   // the child's standard input, written here
  int Output = -1;  // the child's standard output, read here
};

TChild Start(const std::string& program) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  TChild child;
  if (posix_spawn(&child.Pid, program.c_str(), &actions, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", program.c_str());
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  child.Input = in[1];
  child.Output = out[0];
  return child;
}

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= std::size_t(n);
  }
}

std::size_t ReadExactly(int fd, char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += std::size_t(n);
  }
  return done;
}

struct TEnd {
  long PeakRSSKilobytes = 0;  // when watched
  std::size_t OutputBytes = 0;
};

// Reads the child's output to its end, then reaps it.
TEnd Drain(TChild& child) {
  TEnd end;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = read(child.Output, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    end.OutputBytes += std::size_t(n);
  }
  close(child.Output);
  int status = 0;
  waitpid(child.Pid, &status, 0);
  return end;
}

struct TRun {
  double Seconds = 0;
  TEnd End;
};

// The child's own peak resident memory so far, from /proc (after exec, so not the parent's,
// which the exit accounting of a spawned child includes).
long PeakRSSKilobytes(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
  FILE* status = std::fopen(path, "r");
  if (status == nullptr) return 0;
  long peak = 0;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) peak = std::atol(line + 6);
  }
  std::fclose(status);
  return peak;
}

// Starts program, writes input from a thread of its own and closes it, reads everything.
// With watchMemory, samples the child's peak resident memory until it ends.
TRun RunWhole(const std::string& program, const std::string& input, bool watchMemory = false) {
  const auto start = TClock::now();
  TChild child = Start(program);
  std::thread writer([&] {
    WriteAll(child.Input, input.data(), input.size());
    close(child.Input);
  });
  std::atomic<bool> running{true};
  std::atomic<long> peak{0};
  std::thread watcher;
  if (watchMemory) {
    watcher = std::thread([&] {
      while (running) {
        peak = std::max(peak.load(), PeakRSSKilobytes(child.Pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  TRun run;
  run.End = Drain(child);
  running = false;
  if (watcher.joinable()) watcher.join();
  run.End.PeakRSSKilobytes = peak;
  writer.join();
  run.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct TFigure {
  std::string Name;
  std::string Unit;
  double Ours = 0, Framing = 0, Cat = 0;
  double PeakRSSMiB = 0;  // ours, where measured
};

// The median of repeats of measure(program), for each of the three programs in turn, so that
// the machine's state is shared between them.
void Measure(TFigure& figure, int repeats, const std::vector<std::string>& programs,
             const std::function<double(const std::string&)>& measure) {
  std::vector<double> samples[3];
  for (int r = 0; r < repeats; ++r) {
    for (std::size_t p = 0; p < 3; ++p) samples[p].push_back(measure(programs[p]));
  }
  figure.Ours = Median(samples[0]);
  figure.Framing = Median(samples[1]);
  figure.Cat = Median(samples[2]);
}

std::string Messages(int count, const std::function<std::string(int)>& text) {
  std::string input;
  for (int i = 0; i < count; ++i) input += Frame(R"({"text": )" + text(i) + "}");
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: process_bench HOST FRAMING_HOST [--quick]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const bool quick = argc > 3 && std::strcmp(argv[3], "--quick") == 0;
  const int scale = quick ? 10 : 1;
  const std::vector<std::string> programs = {argv[1], argv[2], "/bin/cat"};
  std::vector<TFigure> figures;

  {  // 1. one process per message
    TFigure f{"start-up, one message", "ms"};
    const std::string input = Frame(R"({"text": "hello"})");
    Measure(f, 2000 / scale, programs,
            [&](const std::string& program) { return RunWhole(program, input).Seconds * 1e3; });
    figures.push_back(f);
  }
  {  // 2. one message at a time
    TFigure f{"ping-pong, 20000 round trips", "us/trip"};
    const int trips = 20000 / scale;
    const std::string frame = Frame(R"({"text": "ping"})");
    Measure(f, 9, programs, [&](const std::string& program) {
      TChild child = Start(program);
      char reply[64];
      const auto start = TClock::now();
      for (int i = 0; i < trips; ++i) {
        WriteAll(child.Input, frame.data(), frame.size());
        if (ReadExactly(child.Output, reply, frame.size()) != frame.size()) std::abort();
      }
      const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
      close(child.Input);
      Drain(child);
      return seconds * 1e6 / trips;
    });
    figures.push_back(f);
  }
  {  // 3. many small messages at once
    TFigure f{"pipelined, 200000 messages", "msg/s"};
    const int count = 200000 / scale;
    const std::string input =
        Messages(count, [](int i) { return "\"hello world " + std::to_string(i) + "\""; });
    Measure(f, 5, programs,
            [&](const std::string& program) { return count / RunWhole(program, input).Seconds; });
    figures.push_back(f);
  }
  {  // 4. one large message
    TFigure f{"large, one 64 MiB text", "MB/s"};
    std::string text(std::size_t(64) << 20, 'a');
    for (std::size_t i = 0; i < text.size(); i += 61) text[i] = char('a' + i % 26);
    const std::string input = Frame(R"({"text": ")" + text + "\"}");
    long peak = 0;
    Measure(f, 3, programs, [&](const std::string& program) {
      const TRun run = RunWhole(program, input, program == programs[0]);
      if (program == programs[0]) peak = std::max(peak, run.End.PeakRSSKilobytes);
      return double(input.size()) / run.Seconds / 1e6;
    });
    f.PeakRSSMiB = double(peak) / 1024;
    figures.push_back(f);
  }
  {  // 5. non-ASCII text with escapes
    TFigure f{"mixed, 2000 x 330 B non-ASCII", "MB/s"};
    std::string text = "\"";
    while (text.size() < 330) text += "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80 \\n \\\" ";
    text += "\"";
    const std::string input = Messages(2000, [&](int) { return text; });
    Measure(f, 9, programs, [&](const std::string& program) {
      return double(input.size()) / RunWhole(program, input).Seconds / 1e6;
    });
    figures.push_back(f);
  }
  {  // 6. numbers of assorted forms
    TFigure f{"numbers, 200000 messages", "msg/s"};
    const int count = 200000 / scale;
    const char* forms[] = {"42",   "-17",    "1.5",          "3.14159265358979", "6.02214076e23",
                           "1e-5", "0.0001", "123456789012", "-2.5E-300",        "1e15"};
    const std::string input = Messages(count, [&](int i) { return std::string(forms[i % 10]); });
    Measure(f, 5, programs,
            [&](const std::string& program) { return count / RunWhole(program, input).Seconds; });
    figures.push_back(f);
  }

  std::printf("%-40s %14s %14s %14s %10s %10s\n", "figure", "echo-host", "framing C", "cat",
              "vs framing", "vs cat");
  for (const auto& f : figures) {
    const std::string label = f.Name + " (" + f.Unit + ")";
    std::printf("%-40s %14.3f %14.3f %14.3f %9.2fx %9.2fx\n", label.c_str(), f.Ours, f.Framing,
                f.Cat, f.Ours / f.Framing, f.Ours / f.Cat);
  }
  const TFigure& large = figures[3];
  std::printf(
      "ratios are echo-host / baseline: for ms and us/trip lower is better, for msg/s "
      "and MB/s higher\n");
  std::printf(
      "large: echo-host peak resident memory %.1f MiB for a 64 MiB payload (%.2fx + 4 MiB "
      "allowed: %.1f MiB)\n",
      large.PeakRSSMiB, 2.1, 2.1 * 64 + 4);

  std::printf("{\"figures\": [");
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const auto& f = figures[i];
    std::printf(
        "%s\n  {\"name\": \"%s\", \"unit\": \"%s\", \"echo_host\": %.4f, \"framing_c\": "
        "%.4f, \"cat\": %.4f, \"ratio_to_framing\": %.4f",
        i ? "," : "", f.Name.c_str(), f.Unit.c_str(), f.Ours, f.Framing, f.Cat, f.Ours / f.Framing);
    if (f.PeakRSSMiB > 0) std::printf(", \"peak_rss_mib\": %.1f", f.PeakRSSMiB);
    std::printf("}");
  }
  std::printf("\n]}\n");
  return 0;
}
