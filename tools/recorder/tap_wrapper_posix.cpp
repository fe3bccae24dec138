#include "shell_word.h"
#include "tap_wrapper.h"
#include "this_os.h"

std::string RecorderProgram() {
  return OwnExecutable();
}

// (Nothing of the paths outside the quoted words: a line break in one would end the comment.)
std::string WrapperText(const std::string& recorder, const std::string& log,
                        const std::string& host, std::string&) {
  return "#!/bin/sh\n# Written by nm-client --tap: records each session of the host; "
         "nm-client --untap puts the manifest back.\nexec " +
         ShellQuoted(recorder) + " --record --log " + ShellQuoted(log) + " -- " +
         ShellQuoted(host) + " \"$@\"\n";
}

// Browsers here start the wrapper directly, by its path as it is.
std::string WrapperPathFor(const std::string& wrapper, const std::string&, TBrowserFamily,
                           std::string&) {
  return wrapper;
}
