#include "elf_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "elf_fixture.h"

namespace {

TElfPaths Read(const std::string& bytes) {
  return ReadElfPaths([&bytes](std::uint64_t offset, std::size_t size) {
    return offset >= bytes.size() ? std::string() : bytes.substr(std::size_t(offset), size);
  });
}

}  // namespace

// Each class and byte order: the interpreter, the needed libraries, and the run paths of both
// kinds split at ':' (an empty part kept: the loader reads it as the working folder).
TEST(ElfPaths, ReadsTheLoadersPathsInEachClassAndByteOrder) {
  for (const bool wide : {true, false}) {
    for (const bool big : {false, true}) {
      SCOPED_TRACE(std::string(wide ? "64" : "32") + (big ? " big" : " little"));
      TElfFixture fixture{wide, big, "/lib/ld.so", {}};
      fixture.Dynamic = {{1, "libc.so.6"}, {29, "$ORIGIN/lib:/opt/x::"}, {15, "/old"}};
      const TElfPaths paths = Read(fixture.Bytes());
      EXPECT_TRUE(paths.Elf);
      EXPECT_EQ(paths.Interpreter, "/lib/ld.so");
      EXPECT_EQ(paths.Needed, std::vector<std::string>{"libc.so.6"});
      EXPECT_EQ(paths.Folders, (std::vector<std::string>{"$ORIGIN/lib", "/opt/x", "", "", "/old"}));
    }
  }
}

// What is not ELF, or is cut short or made up, gives what could be read and no more.
TEST(ElfPaths, TakesWhatIsNotWholeOrNotELF) {
  TElfFixture fixture{true, false, "/lib/ld.so", {{29, "/opt/x"}}};
  const std::string whole = fixture.Bytes();
  struct TCase {
    const char* what;
    std::string bytes;
    bool elf;
    std::string interpreter;
  };
  std::string manyHeaders = whole;
  manyHeaders[0x38] = '\xff';
  manyHeaders[0x39] = '\xff';
  const TCase cases[] = {
      {"a script", "#!/bin/sh\necho\n", false, ""},
      {"empty", "", false, ""},
      {"the magic alone",
       "\x7f"
       "ELF",
       false, ""},
      {"an unknown class",
       std::string("\x7f"
                   "ELF\x03\x01",
                   6) +
           std::string(10, '\0'),
       false, ""},
      {"the headers cut", whole.substr(0, 70), true, ""},
      {"65535 headers claimed", manyHeaders, true, "/lib/ld.so"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TElfPaths paths = Read(c.bytes);
    EXPECT_EQ(paths.Elf, c.elf);
    EXPECT_EQ(paths.Interpreter, c.interpreter);
  }
}

// What the loader reads past what the headers say of themselves is read too, or the file is
// marked as not read whole: the dynamic table to its null entry though its size says 0, and a
// run path of more folders than are kept.
TEST(ElfPaths, ReadsAsTheLoaderDoesNotAsTheSizesSay) {
  TElfFixture fixture{true, false, "/lib/ld.so", {{29, "/opt/x"}}};
  std::string unsized = fixture.Bytes();
  // The third program header's size in the file (64-bit: at 32 in the entry).
  for (std::size_t i = 0; i < 8; ++i) unsized[64 + 2 * 56 + 32 + i] = '\0';
  const TElfPaths read = Read(unsized);
  EXPECT_EQ(read.Folders, std::vector<std::string>{"/opt/x"});
  EXPECT_TRUE(read.Complete);
  std::string many;
  for (int i = 0; i < 300; ++i) many += "/f" + std::to_string(i) + ":";
  const TElfPaths crowded = Read(TElfFixture{true, false, "/lib/ld.so", {{29, many}}}.Bytes());
  EXPECT_FALSE(crowded.Complete);
  EXPECT_EQ(crowded.Folders.size(), 256u);
}
