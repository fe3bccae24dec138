#include <new>
#include <string>

#include "console_text_output.h"
#include "exceptions.h"
#include "format_settings.h"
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

// The last-chance report, for an error the guard could not write.
void ReportLastChance(const char* className, const std::string& message) {
  const std::string line = std::string("echo-host: unhandled ") + className + ": " + message + "\n";
  WriteHandle(StdErrorHandle(), line.data(), line.size());
}

}  // namespace

// Browsers pass arguments (the caller's origin, a window handle, a manifest path, an extension
// ID); none of them changes what the host does.
int main() {
  InitializePlatform();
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
    ReportLastChance(error.ClassName(), error.Message());
  } catch (...) {
    status = 1;
    ReportLastChance("Exception", "unknown error");
  }

  TNativeMessagingHost::Finalize();
  output.Close();  // the rest of the error line, after the streams are released
  return status;
}
