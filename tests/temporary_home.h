#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

// A temporary HOME with a manifest in it, removed afterwards.
class TTemporaryHome {
 public:
  // Under /tmp, or under folder (a file in /tmp need not last, which checks for every user see).
  explicit TTemporaryHome(const std::string& folder = "/tmp") {
    std::string pattern = folder + "/nm-client-home-XXXXXX";
    FPath = mkdtemp(pattern.data());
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
