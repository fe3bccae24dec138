#include "loader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "elf_fixture.h"

namespace {

constexpr const char* KLoader = "/lib64/ld-linux-x86-64.so.2";
constexpr std::uint64_t KNeeded = 1, KRunpath = 29;

// Whether path is among those loaded, however spelt (a run path of $ORIGIN/.. is kept as the
// loader reads it, through the folders it names).
bool Has(const std::vector<std::string>& paths, const std::string& path) {
  return std::any_of(paths.begin(), paths.end(), [&](const std::string& p) {
    return std::filesystem::weakly_canonical(p) == std::filesystem::weakly_canonical(path);
  });
}

// What the loader would load, from programs and libraries made up for each case in a tree of
// their own (<t> in a path stands for it): a folder or library it finds, the nearest folder to
// one that is not there, what lies below a run path's folder, what a library it finds loads in
// turn, and no more than it can follow.
TEST(Loader, FindsWhatTheLoaderLoadsAsTheLoaderFindsIt) {
  struct TCase {
    const char* what;
    std::vector<std::pair<std::uint64_t, std::string>> dynamic;  // the program's
    std::function<void(const std::string& tree)> setup;
    std::vector<std::string> found;     // among Paths
    std::vector<std::string> makeable;  // among MakeableIn
    bool unjudged = false;
  };
  const auto elf = [](const std::string& path,
                      std::vector<std::pair<std::uint64_t, std::string>> d) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        << TElfFixture{true, false, KLoader, std::move(d)}.Bytes();
  };
  const auto folder = [](const std::string& path) { std::filesystem::create_directories(path); };
  std::string crowded;
  for (int i = 0; i < 300; ++i) crowded += "/f" + std::to_string(i) + ":";
  const TCase cases[] = {
      {"a run path not there: the nearest folder",
       {{KRunpath, "$ORIGIN/lib"}},
       nullptr,
       {},
       {"<t>/bin"}},
      {"a library found in the run path",
       {{KRunpath, "$ORIGIN/lib"}, {KNeeded, "liba.so"}},
       [&](const std::string& t) { elf(t + "/bin/lib/liba.so", {}); },
       {"<t>/bin/lib", "<t>/bin/lib/liba.so"},
       {}},
      {"what lies below a run path's folder (glibc-hwcaps/, $LIB's)",
       {{KRunpath, "$ORIGIN/lib"}},
       [&](const std::string& t) { folder(t + "/bin/lib/glibc-hwcaps/x86-64-v2"); },
       {"<t>/bin/lib/glibc-hwcaps", "<t>/bin/lib/glibc-hwcaps/x86-64-v2"},
       {}},
      {"$LIB: the folder before it, and below",
       {{KRunpath, "<t>/base/$LIB"}},
       [&](const std::string& t) { folder(t + "/base/lib/x86_64-linux-gnu"); },
       {"<t>/base", "<t>/base/lib/x86_64-linux-gnu"},
       {}},
      {"a library named by a path, absolute", {{KNeeded, "<t>/u/libx.so"}}, nullptr, {}, {"<t>"}},
      {"a library named by a path, from the working folder",
       {{KNeeded, "u/libx.so"}},
       [&](const std::string& t) { elf(t + "/u/libx.so", {}); },
       {"<t>/u/libx.so"},
       {}},
      {"what a library found loads in its turn",
       {{KRunpath, "$ORIGIN/lib"}, {KNeeded, "liba.so"}},
       [&](const std::string& t) {
         elf(t + "/bin/lib/liba.so", {{KRunpath, "$ORIGIN/../../deeper"}, {KNeeded, "libb.so"}});
         elf(t + "/deeper/libb.so", {});
       },
       {"<t>/deeper", "<t>/deeper/libb.so"},
       {}},
      {"more run path folders than are read", {{KRunpath, crowded}}, nullptr, {}, {}, true},
      {"a run path longer than is read",
       {{KRunpath, std::string(5000, 'x')}},
       nullptr,
       {},
       {},
       true},
      {"a run path through /usr/.. is no system folder",
       {{KRunpath, "/usr/..<t>/a"}},
       [&](const std::string& t) { elf(t + "/a/sub/libx.so", {}); },
       {"<t>/a/sub/libx.so"},
       {}},
      {"a library without a run path of its own, found along those that loaded it",
       {{KRunpath, "$ORIGIN/lib"}, {KNeeded, "liba.so"}},
       [&](const std::string& t) {
         elf(t + "/bin/lib/liba.so", {{15, t + "/a2"}, {KNeeded, "libb.so"}});
         elf(t + "/a2/libb.so", {{KNeeded, "libc.so"}});
         elf(t + "/a2/libc.so", {{KRunpath, t + "/nobody"}});
       },
       {"<t>/a2/libc.so"},
       {"<t>"}},
      {"a link to a folder below a run path's folder, looked through",
       {{KRunpath, "$ORIGIN/lib"}},
       [&](const std::string& t) {
         elf(t + "/other/x86-64-v3/libx.so", {});
         folder(t + "/bin/lib");
         std::filesystem::create_directory_symlink(t + "/other", t + "/bin/lib/glibc-hwcaps");
       },
       {"<t>/bin/lib/glibc-hwcaps/x86-64-v3/libx.so"},
       {}},
      {"a FIFO where a library is looked for, not waited on",
       {{KRunpath, "$ORIGIN/lib"}, {KNeeded, "liba.so"}},
       [&](const std::string& t) {
         folder(t + "/bin/lib");
         mkfifo((t + "/bin/lib/liba.so").c_str(), 0644);
       },
       {"<t>/bin/lib/liba.so"},
       {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    char made[] = "/tmp/loader-test-XXXXXX";
    const std::string tree = mkdtemp(made);
    std::vector<std::pair<std::uint64_t, std::string>> dynamic = c.dynamic;
    for (auto& [tag, text] : dynamic) {
      if (const std::size_t at = text.find("<t>"); at != std::string::npos)
        text.replace(at, 3, tree);
    }
    elf(tree + "/bin/host", dynamic);
    if (c.setup) c.setup(tree);
    const TLoaded loaded = LibrariesLoaded(tree + "/bin/host", tree, false);
    for (std::string path : c.found) {
      path.replace(0, 3, tree);
      EXPECT_TRUE(Has(loaded.Paths, path)) << path;
    }
    for (std::string path : c.makeable) {
      path.replace(0, 3, tree);
      EXPECT_TRUE(Has(loaded.MakeableIn, path)) << path;
    }
    EXPECT_EQ(!loaded.Unjudged.empty(), c.unjudged) << loaded.Unjudged;
    std::filesystem::remove_all(tree);
  }
}

// LD_LIBRARY_PATH's folders and LD_PRELOAD's files (here one not there yet: its nearest folder)
// only for a program started from here, and nothing for a static program or what is not ELF.
TEST(Loader, TakesTheEnvironmentOnlyForAProgramStartedHere) {
  char made[] = "/tmp/loader-test-XXXXXX";
  const std::string tree = mkdtemp(made);
  std::ofstream(tree + "/host", std::ios::binary) << TElfFixture{true, false, KLoader, {}}.Bytes();
  std::ofstream(tree + "/static", std::ios::binary) << TElfFixture{true, false, "", {}}.Bytes();
  std::ofstream(tree + "/script") << "#!/bin/sh\n";
  std::filesystem::create_directories(tree + "/rel/x");
  setenv("LD_LIBRARY_PATH", "rel/x", 1);
  setenv("LD_PRELOAD", (tree + "/none/pre.so").c_str(), 1);
  const TLoaded started = LibrariesLoaded(tree + "/host", tree, true);
  EXPECT_TRUE(Has(started.Paths, tree + "/rel/x"));
  EXPECT_TRUE(Has(started.MakeableIn, tree));
  EXPECT_TRUE(LibrariesLoaded(tree + "/host", tree, false).MakeableIn.empty());
  EXPECT_TRUE(LibrariesLoaded(tree + "/host", tree, false).Paths.empty());
  EXPECT_TRUE(LibrariesLoaded(tree + "/static", tree, true).Paths.empty());
  EXPECT_TRUE(LibrariesLoaded(tree + "/script", tree, true).Paths.empty());
  unsetenv("LD_LIBRARY_PATH");
  unsetenv("LD_PRELOAD");
  std::filesystem::remove_all(tree);
}

}  // namespace
