#include "flatpak_check.h"

#include <sstream>
#include <vector>

#include "files.h"
#include "this_system.h"

namespace {

constexpr std::string_view KTalkName = "org.freedesktop.Flatpak";

// The words of a line as sh reads them, for the quoting the wrapper uses: '...' (with '\''),
// "...", and bare words. Empty if a quote is not closed.
std::optional<std::vector<std::string>> ShellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'' || c == '"') {
      const std::size_t end = line.find(c, i + 1);
      if (end == std::string::npos) return std::nullopt;
      word += line.substr(i + 1, end - i - 1);
      i = end;
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

}  // namespace

std::optional<TLaunch> FlatpakWrapped(const std::string& program, std::string& error) {
  const std::optional<std::string> text = ReadWholeFile(program, error);
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    const std::optional<std::vector<std::string>> words = ShellWords(line);
    if (!words || words->size() < 4 || (*words)[0] != "exec" || (*words)[1] != "flatpak-spawn") {
      continue;
    }
    TLaunch launch;
    std::size_t i = 2;
    for (; i < words->size() && (*words)[i].rfind("--", 0) == 0; ++i) {
      constexpr std::string_view directory = "--directory=";
      if ((*words)[i].rfind(directory, 0) == 0)
        launch.Folder = (*words)[i].substr(directory.size());
    }
    if (i >= words->size()) break;
    launch.Program = (*words)[i];
    if (launch.Folder.empty()) launch.Folder = ParentFolder(launch.Program, ThisSystem());
    return launch;
  }
  error = program + " has no line \"exec flatpak-spawn --host ... HOST\" to start a host with";
  return std::nullopt;
}

std::string FlatpakPermissionProblem(const std::string& app, const std::string& home) {
  // flatpak override --user writes its keys here; the system's are under /var/lib/flatpak.
  for (const std::string& file : {home + "/.local/share/flatpak/overrides/" + app,
                                  std::string("/var/lib/flatpak/overrides/") + app}) {
    std::string error;
    const std::optional<std::string> text = ReadWholeFile(file, error);
    if (!text) continue;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(std::string(KTalkName) + "=talk", 0) == 0) return {};
    }
  }
  return app +
         " may not start programs outside its sandbox: run once: flatpak override --user "
         "--talk-name=" +
         std::string(KTalkName) + " " + app;
}
