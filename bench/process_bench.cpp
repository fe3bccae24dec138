// Whole-process figures for a native messaging host beside a framing-only C host (the cost of
// the I/O alone; one build linked dynamically like a typical host, one statically as the floor
// for start-up), measured in the same run, each one two ways: from a file into /dev/null, and
// through pipes with a feeder writing the stream and a drain reading the replies, as a browser.
// With --recorder NM_CLIENT, also the host started three ways in turns: directly, behind the
// minimal relay (bench/minimal_relay.c, by default the one beside this program) and behind
// nm-client's recorder (nm-client --record, what a tapped manifest starts); the recorder is
// judged against the minimal relay, the least that any process in between costs.
// --only-recorder skips the other figures.
// Usage: process_bench HOST FRAMING_HOST FRAMING_HOST_STATIC [--quick]
//        [--recorder NM_CLIENT [--relay MINIMAL_RELAY]] [--only-recorder]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

struct TChild {
  pid_t Pid = -1;
  int Input = -1;   // the child's standard input, written here (pipes only)
  int Output = -1;  // the child's standard output, read here (pipes only)
};

// A program and its arguments.
using TCommand = std::vector<std::string>;

// Starts command with the given descriptors as its standard input and output.
pid_t Spawn(const TCommand& command, int input, int output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, 0);
  posix_spawn_file_actions_adddup2(&actions, output, 1);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, command[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", command[0].c_str());
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

TChild StartWithPipes(const TCommand& program) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
  TChild child;
  child.Pid = Spawn(program, in[0], out[1]);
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

enum class TSetup { FileToDevNull, Pipes };

struct TRun {
  double Seconds = 0;
  long PeakRSSKilobytes = 0;  // when watched
};

// Samples a child's peak resident memory until stopped.
class TMemoryWatch {
 public:
  TMemoryWatch(pid_t pid, bool watch) {
    if (!watch) return;
    FThread = std::thread([this, pid] {
      while (FRunning) {
        FPeak = std::max(FPeak.load(), PeakRSSKilobytes(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  long Stop() {
    FRunning = false;
    if (FThread.joinable()) FThread.join();
    return FPeak;
  }

 private:
  std::atomic<bool> FRunning{true};
  std::atomic<long> FPeak{0};
  std::thread FThread;
};

// Runs program over the whole input, the chosen way, from its start to its end.
TRun RunWhole(const TCommand& program, const std::string& input, const std::string& inputFile,
              TSetup setup, bool watchMemory) {
  TRun run;
  const auto start = TClock::now();
  if (setup == TSetup::FileToDevNull) {
    const int in = open(inputFile.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = Spawn(program, in, out);
    close(in);
    close(out);
    TMemoryWatch watch(pid, watchMemory);
    waitpid(pid, nullptr, 0);
    run.PeakRSSKilobytes = watch.Stop();
  } else {
    TChild child = StartWithPipes(program);
    std::thread feeder([&] {
      WriteAll(child.Input, input.data(), input.size());
      close(child.Input);
    });
    TMemoryWatch watch(child.Pid, watchMemory);
    std::vector<char> buffer(1 << 20);
    while (read(child.Output, buffer.data(), buffer.size()) > 0) {
    }
    close(child.Output);
    waitpid(child.Pid, nullptr, 0);
    run.PeakRSSKilobytes = watch.Stop();
    feeder.join();
  }
  run.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

constexpr std::size_t KPrograms = 3;  // ours, framing (dynamic), framing (static)

struct TFigure {
  std::string Name;
  std::string Setup;
  std::string Unit;  // of the times below
  double Times[KPrograms] = {};
  double Target = 0;  // the most ours / framing (dynamic) may be
  double PeakRSSMiB = 0;
};

// The median of repeats of measure(program), the programs taking turns so that they share the
// machine's state.
void Measure(TFigure& figure, int repeats, const std::function<double(std::size_t)>& measure) {
  std::vector<double> samples[KPrograms];
  for (int r = 0; r < repeats; ++r) {
    for (std::size_t p = 0; p < KPrograms; ++p) samples[p].push_back(measure(p));
  }
  for (std::size_t p = 0; p < KPrograms; ++p) figure.Times[p] = Median(samples[p]);
}

std::string Messages(int count, const std::function<std::string(int)>& text) {
  std::string input;
  for (int i = 0; i < count; ++i) input += Frame(R"({"text": )" + text(i) + "}");
  return input;
}

struct TWorkload {
  std::string Name;
  std::string Unit;
  double Scale;  // seconds to Unit
  std::string Input;
  int Repeats;
  double Target;
  bool WatchMemory = false;
};

std::string WriteInputFile(const std::string& input) {
  char path[] = "/tmp/process_bench_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) std::abort();
  WriteAll(fd, input.data(), input.size());
  close(fd);
  return path;
}

// The whole-process workloads, a tenth of the messages with scale 10.
std::vector<TWorkload> Workloads(int scale, bool quick) {
  std::vector<TWorkload> workloads;
  workloads.push_back(
      {"start-up, one message", "ms", 1e3, Frame(R"({"text": "hello"})"), 2000 / scale, 1.3});
  const int small = 200000 / scale;
  workloads.push_back(
      {"pipelined, 200000 small messages", "ms", 1e3,
       Messages(small, [](int i) { return "\"hello world " + std::to_string(i) + "\""; }), 9, 1.0});
  const char* forms[] = {"42",   "-17",    "1.5",          "3.14159265358979", "6.02214076e23",
                         "1e-5", "0.0001", "123456789012", "-2.5E-300",        "1e15"};
  workloads.push_back({"numbers, 200000 of assorted forms", "ms", 1e3,
                       Messages(small, [&](int i) { return std::string(forms[i % 10]); }), 9, 1.0});
  std::string mixed = "\"";
  while (mixed.size() < 330) mixed += "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80 \\n \\\" ";
  mixed += "\"";
  workloads.push_back({"mixed, 100000 x 330 B non-ASCII, escapes", "ms", 1e3,
                       Messages(100000 / scale, [&](int) { return mixed; }), 9, 1.0});
  std::string text(std::size_t(64) << 20, 'a');
  for (std::size_t i = 0; i < text.size(); i += 61) text[i] = char('a' + i % 26);
  workloads.push_back({"large, one 64 MiB text", "ms", 1e3, Frame(R"({"text": ")" + text + "\"}"),
                       quick ? 3 : 7, 1.3, true});
  return workloads;
}

// Each workload from a file to /dev/null and through pipes, for each program.
void MeasureWholeProcess(const std::vector<TWorkload>& workloads,
                         const std::vector<std::string>& programs, std::vector<TFigure>& figures) {
  for (const TWorkload& w : workloads) {
    const std::string file = WriteInputFile(w.Input);
    for (const TSetup setup : {TSetup::FileToDevNull, TSetup::Pipes}) {
      TFigure f{w.Name, setup == TSetup::Pipes ? "pipes" : "file > /dev/null", w.Unit};
      f.Target = w.Target;
      long peak = 0;
      Measure(f, w.Repeats, [&](std::size_t p) {
        const TRun run = RunWhole({programs[p]}, w.Input, file, setup, w.WatchMemory && p == 0);
        peak = std::max(peak, run.PeakRSSKilobytes);
        return run.Seconds * w.Scale;
      });
      f.PeakRSSMiB = double(peak) / 1024;
      figures.push_back(f);
    }
    unlink(file.c_str());
  }
}

// Microseconds per round trip of one message at a time: the reply must be out before the host
// waits for the next.
double PingPong(const TCommand& command, int trips) {
  const std::string frame = Frame(R"({"text": "ping"})");
  TChild child = StartWithPipes(command);
  char reply[64];
  const auto start = TClock::now();
  for (int i = 0; i < trips; ++i) {
    WriteAll(child.Input, frame.data(), frame.size());
    if (ReadExactly(child.Output, reply, frame.size()) != frame.size()) std::abort();
  }
  const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
  close(child.Input);
  close(child.Output);
  waitpid(child.Pid, nullptr, 0);
  return seconds * 1e6 / trips;
}

TFigure MeasurePingPong(const std::vector<std::string>& programs, int scale) {
  TFigure f{"ping-pong, 20000 round trips", "pipes", "us/trip"};
  f.Target = 1.1;
  Measure(f, 9, [&](std::size_t p) { return PingPong({programs[p]}, 20000 / scale); });
  return f;
}

// The host started directly, behind the minimal relay (the least any relaying process costs)
// and behind the recorder, in that order in Times.
constexpr std::size_t KRelayings = 3;
enum : std::size_t { KDirect, KRelay, KRecorder };

struct TRelayFigure {
  std::string Name;
  std::string Unit;
  double Times[KRelayings] = {};  // medians
  // Recorder / minimal relay: of the medians, and the lowest and highest of single turns.
  double Ratio = 0;
  double LowRatio = 0;
  double HighRatio = 0;
  double Target = 0;  // the most Ratio may be
};

// The medians of repeats of run for the three commands, taking turns in an order that rotates,
// so that the machine's noise and each place in a turn fall on all three alike. The recorder's
// log is emptied after each run, so that it does not grow over them.
void RelayTurns(TRelayFigure& f, const TCommand (&commands)[KRelayings], const char* log,
                int repeats, const std::function<double(const TCommand&)>& run) {
  std::vector<double> samples[KRelayings];
  for (int r = 0; r < repeats; ++r) {
    for (std::size_t k = 0; k < KRelayings; ++k) {
      const std::size_t p = (std::size_t(r) + k) % KRelayings;
      samples[p].push_back(run(commands[p]));
      if (truncate(log, 0) != 0) std::abort();
    }
  }
  for (std::size_t p = 0; p < KRelayings; ++p) f.Times[p] = Median(samples[p]);
  f.Ratio = f.Times[KRecorder] / f.Times[KRelay];
  f.LowRatio = f.HighRatio = samples[KRecorder][0] / samples[KRelay][0];
  for (std::size_t r = 1; r < samples[KRelay].size(); ++r) {
    const double ratio = samples[KRecorder][r] / samples[KRelay][r];
    f.LowRatio = std::min(f.LowRatio, ratio);
    f.HighRatio = std::max(f.HighRatio, ratio);
  }
}

std::vector<TRelayFigure> RelayFigures(const std::string& nmClient, const std::string& relay,
                                       const std::string& host, int scale) {
  char log[] = "/tmp/process_bench_recorder_XXXXXX";
  const int fd = mkstemp(log);
  if (fd < 0) std::abort();
  close(fd);
  const TCommand commands[KRelayings] = {
      {host}, {relay, host}, {nmClient, "--record", "--log", log, "--", host}};
  std::vector<TRelayFigure> figures;
  TRelayFigure trips{"ping-pong, 20000 round trips", "us/trip"};
  trips.Target = 1.1;
  RelayTurns(trips, commands, log, 9,
             [&](const TCommand& command) { return PingPong(command, 20000 / scale); });
  figures.push_back(trips);
  const std::string input =
      Messages(200000 / scale, [](int i) { return "\"hello world " + std::to_string(i) + "\""; });
  TRelayFigure pipelined{"pipelined, 200000 small messages", "ms"};
  pipelined.Target = 1.2;
  RelayTurns(pipelined, commands, log, 9, [&](const TCommand& command) {
    return RunWhole(command, input, {}, TSetup::Pipes, false).Seconds * 1e3;
  });
  figures.push_back(pipelined);
  unlink(log);
  return figures;
}

void PrintRelayTable(const std::vector<TRelayFigure>& figures) {
  std::printf("%-34s %8s %9s %9s %9s %7s %7s %13s %7s\n", "behind a relay", "unit", "direct",
              "relay", "recorder", "rel/dir", "rec/rel", "rec/rel turns", "target");
  for (const auto& f : figures) {
    std::printf("%-34s %8s %9.3f %9.3f %9.3f %6.2fx %6.2fx %6.2f-%5.2fx %6.2fx %s\n",
                f.Name.c_str(), f.Unit.c_str(), f.Times[KDirect], f.Times[KRelay],
                f.Times[KRecorder], f.Times[KRelay] / f.Times[KDirect], f.Ratio, f.LowRatio,
                f.HighRatio, f.Target, f.Ratio <= f.Target ? "reached" : "NOT reached");
  }
  std::printf(
      "times are medians: echo-host directly, behind bench/minimal_relay, behind nm-client "
      "--record;\nrec/rel is recorder / minimal relay (turns: the same of single turns), lower "
      "is better\n");
}

void PrintTable(const std::vector<TFigure>& figures) {
  std::printf("%-42s %-17s %9s %11s %11s %11s %7s %7s\n", "figure", "setup", "unit", "echo-host",
              "framing", "static", "ratio", "target");
  for (const auto& f : figures) {
    const double ratio = f.Times[0] / f.Times[1];
    std::printf("%-42s %-17s %9s %11.3f %11.3f %11.3f %6.2fx %6.2fx %s\n", f.Name.c_str(),
                f.Setup.c_str(), f.Unit.c_str(), f.Times[0], f.Times[1], f.Times[2], ratio,
                f.Target, ratio <= f.Target ? "reached" : "NOT reached");
  }
  std::printf("times are medians; ratio is echo-host / framing (dynamic), lower is better\n");
  for (const auto& f : figures) {
    if (f.PeakRSSMiB > 0) {
      std::printf("%s, %s: echo-host peak resident memory %.1f MiB (at most 64 x 1.1 + 4 = %.1f)\n",
                  f.Name.c_str(), f.Setup.c_str(), f.PeakRSSMiB, 64 * 1.1 + 4);
    }
  }
}

void PrintJSON(const std::vector<TFigure>& figures, const std::vector<TRelayFigure>& relayed) {
  std::printf("{\"figures\": [");
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const auto& f = figures[i];
    std::printf(
        "%s\n  {\"name\": \"%s\", \"setup\": \"%s\", \"unit\": \"%s\", \"echo_host\": %.4f, "
        "\"framing_c\": %.4f, \"framing_c_static\": %.4f, \"ratio\": %.4f, \"target\": %.2f",
        i ? "," : "", f.Name.c_str(), f.Setup.c_str(), f.Unit.c_str(), f.Times[0], f.Times[1],
        f.Times[2], f.Times[0] / f.Times[1], f.Target);
    if (f.PeakRSSMiB > 0) std::printf(", \"peak_rss_mib\": %.1f", f.PeakRSSMiB);
    std::printf("}");
  }
  std::printf("\n], \"relayed\": [");
  for (std::size_t i = 0; i < relayed.size(); ++i) {
    const auto& f = relayed[i];
    std::printf(
        "%s\n  {\"name\": \"%s\", \"unit\": \"%s\", \"direct\": %.4f, \"minimal_relay\": %.4f, "
        "\"recorder\": %.4f, \"ratio\": %.4f, \"ratio_low\": %.4f, \"ratio_high\": %.4f, "
        "\"target\": %.2f}",
        i ? "," : "", f.Name.c_str(), f.Unit.c_str(), f.Times[KDirect], f.Times[KRelay],
        f.Times[KRecorder], f.Ratio, f.LowRatio, f.HighRatio, f.Target);
  }
  std::printf("\n]}\n");
}

// The file name beside this program's own executable.
std::string BesideThisProgram(const char* name) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  std::string path(self, std::size_t(n));
  return path.substr(0, path.rfind('/') + 1) + name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: process_bench HOST FRAMING_HOST FRAMING_HOST_STATIC [--quick] "
                 "[--recorder NM_CLIENT [--relay MINIMAL_RELAY]] [--only-recorder]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  bool quick = false;
  bool onlyRecorder = false;
  std::string recorder;
  std::string relay = BesideThisProgram("minimal_relay");
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) quick = true;
    if (std::strcmp(argv[i], "--only-recorder") == 0) onlyRecorder = true;
    if (std::strcmp(argv[i], "--recorder") == 0 && i + 1 < argc) recorder = argv[++i];
    if (std::strcmp(argv[i], "--relay") == 0 && i + 1 < argc) relay = argv[++i];
  }
  const int scale = quick ? 10 : 1;
  const std::vector<std::string> programs = {argv[1], argv[2], argv[3]};
  std::vector<TFigure> figures;
  if (!onlyRecorder) {
    MeasureWholeProcess(Workloads(scale, quick), programs, figures);
    figures.push_back(MeasurePingPong(programs, scale));
    PrintTable(figures);
  }
  std::vector<TRelayFigure> relayed;
  if (!recorder.empty()) {
    relayed = RelayFigures(recorder, relay, programs[0], scale);
    PrintRelayTable(relayed);
  }
  PrintJSON(figures, relayed);
  return 0;
}
