#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

// A host of a few lines of sh, in a folder of its own that goes with it (hosts in Python are files
// in tests/hosts).
class TScriptHost {
 public:
  explicit TScriptHost(const std::string& body) {
    char folder[] = "/tmp/nm-client-test-XXXXXX";
    FFolder = mkdtemp(folder);
    FPath = FFolder + "/host";
    std::ofstream(FPath) << "#!/bin/sh\n" + body + "\n";
    chmod(FPath.c_str(), 0755);
  }
  ~TScriptHost() { std::filesystem::remove_all(FFolder); }
  TScriptHost(const TScriptHost&) = delete;
  TScriptHost& operator=(const TScriptHost&) = delete;
  const std::string& Path() const { return FPath; }
  const std::string& Folder() const { return FFolder; }

 private:
  std::string FFolder;
  std::string FPath;
};
