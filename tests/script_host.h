#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

// A host of a few lines (sh, or python3 with "python3" as its first line), in a folder of its own
// that goes with it.
class TScriptHost {
 public:
  explicit TScriptHost(const std::string& body) {
    char folder[] = "/tmp/nm-client-test-XXXXXX";
    FFolder = mkdtemp(folder);
    FPath = FFolder + "/host";
    const bool python = body.rfind("python3\n", 0) == 0;
    std::ofstream(FPath) << (python ? "#!/usr/bin/env python3\n" + body.substr(8)
                                    : "#!/bin/sh\n" + body + "\n");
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
