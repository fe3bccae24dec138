#include "tap_files.h"

#include <memory>

#include "safe_file.h"
#include "this_system.h"

// The manifest's file name without ".json", which names the files beside it.
std::string Stem(const std::string& file) {
  std::string name = FileName(file, ThisSystem());
  if (name.size() > 5 && name.ends_with(".json")) name.resize(name.size() - 5);
  return name;
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder + (ThisSystem() == TSystem::Windows ? "\\" : "/") + name;
}

std::string KeptName(const std::string& file) {
  return FileName(file, ThisSystem()) + ".untapped";
}

std::string WrapperName(const std::string& file) {
  return Stem(file) + (ThisSystem() == TSystem::Windows ? ".recorder.bat" : ".recorder.sh");
}

std::string TapNote(const std::string& file) {
  std::string error;
  const std::unique_ptr<TSafeFolder> folder =
      TSafeFolder::Open(ParentFolder(file, ThisSystem()), false, error);
  if (!folder || !folder->ReadFile(KeptName(file), error)) return {};
  return "; tapped: it starts the recorder " + InFolder(folder->Path(), WrapperName(file)) +
         " (nm-client --untap puts the original back)";
}
