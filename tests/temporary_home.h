#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

// A temporary HOME with a manifest in it, removed afterwards.
class TTemporaryHome {
 public:
  TTemporaryHome() {
    char folder[] = "/tmp/nm-client-home-XXXXXX";
    FPath = mkdtemp(folder);
  }
  ~TTemporaryHome() { std::filesystem::remove_all(FPath); }
  const std::string& Path() const { return FPath; }
  std::string Write(const std::string& relative, const std::string& text) const {
    const std::filesystem::path file = FPath + "/" + relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
    return file.string();
  }

 private:
  std::string FPath;
};
