#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "console_text_output.h"
#include "exceptions.h"
#include "format_settings.h"
#include "handle_request.h"
#include "native_messaging_host.h"
#include "platform.h"

namespace {

// The error line: type name, ": ", message, CR LF; each piece converted by itself.
void WriteErrorLine(TConsoleTextOutput& output, const char* className, const std::string& message) {
  output.Write(className);
  output.Write(": ");
  output.Write(message);
  output.WriteLine();
}

// The last-chance report, for an error the guard could not write. It is built in a fixed
// buffer: it runs when things are already failing, perhaps for want of memory.
void ReportLastChance(const char* className, const char* message) noexcept {
  char line[512];
  char* end = line;
  for (const char* piece : {"echo-host: unhandled ", className, ": ", message}) {
    const std::size_t room = std::size_t(line + sizeof line - 1 - end);
    end = std::copy_n(piece, std::min(std::strlen(piece), room), end);
  }
  *end++ = '\n';
  WriteAll(StdErrorHandle(), line, std::size_t(end - line));
}

// For a person who started the host by hand: a browser would have given it a pipe.
void SayHowToTalkToIt() {
  constexpr std::string_view KNotice =
      "echo-host: a native messaging host; a browser starts it. To talk to it by hand: "
      "nm-client <path-to-echo-host>\n";
  WriteAll(StdErrorHandle(), KNotice.data(), KNotice.size());
}

constexpr std::string_view KHelp =
    "Usage: echo-host [--help | --version]\n"
    "A native messaging host: a browser starts it for an extension and sends it messages on\n"
    "standard input, each a 4-byte little-endian length and that many bytes of UTF-8 JSON. For\n"
    "each JSON object with a \"text\" member it writes one message {\"echo\": \"<text>\"} to\n"
    "standard output. Other arguments, which browsers pass, are ignored.\n"
    "\n"
    "Options:\n"
    "  --help     print this and exit\n"
    "  --version  print the version and exit\n";

// The text a sole --help or --version asks for, which no browser passes; empty for any other
// arguments.
std::string_view AnswerToOption(int argc, char** argv) {
  constexpr std::string_view KVersion = "echo-host " ECHO_VERSION "\n";
  if (argc != 2) return {};
  if (std::strcmp(argv[1], "--version") == 0) return KVersion;
  if (std::strcmp(argv[1], "--help") == 0) return KHelp;
  return {};
}

}  // namespace

// Browsers pass arguments (the caller's origin, a window handle, a manifest path, an extension
// ID); none of them changes what the host does.
int main(int argc, char** argv) {
  if (const std::string_view answer = AnswerToOption(argc, argv); !answer.empty()) {
    WriteAll(StdOutputHandle(), answer.data(), answer.size());
    return 0;
  }
  InitializePlatform();
  if (StdInputIsTerminal()) SayHowToTalkToIt();
  LoadFormatSettings();
  TNativeMessagingHost::Initialize();

  TConsoleTextOutput output(StdOutputHandle());
  int status = 0;
  try {
    try {
      TNativeMessagingHost::Listen();
    } catch (const Exception& error) {
      status = 1;
      WriteErrorLine(output, error.ClassName(), error.Message());
    } catch (const std::bad_alloc&) {
      status = 1;
      WriteErrorLine(output, ErrorClassName(TErrorCode::OutOfMemory),
                     FormatErrorMessage(TErrorCode::OutOfMemory));
    }
  } catch (const Exception& error) {
    status = 1;
    ReportLastChance(error.ClassName(), error.Message().c_str());
  } catch (...) {
    status = 1;
    ReportLastChance("Exception", "unknown error");
  }

  TNativeMessagingHost::Finalize();
  output.Close();  // the rest of the error line, after the streams are released
  return status;
}
