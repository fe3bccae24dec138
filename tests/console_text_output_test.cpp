#include "console_text_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exceptions.h"

namespace {

// What the fake handle saw: one entry per write request.
std::vector<std::string> GWrites;
bool GWriteFails = false;
THandleType GType = THandleType::PipeOrFile;

std::size_t FakeWrite(THandle, const void* buffer, std::size_t count) {
  if (GWriteFails) return 0;
  GWrites.emplace_back(static_cast<const char*>(buffer), count);
  return count;
}

THandleType FakeQuery(THandle) {
  return GType;
}

class ConsoleTextOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GWrites.clear();
    GWriteFails = false;
    GType = THandleType::PipeOrFile;
  }
  TConsoleTextOutput FOutput{1, FakeWrite, FakeQuery};
};

TEST_F(ConsoleTextOutputTest, AShortLineReachesAPipeInOneWriteAtClose) {
  FOutput.Write("EOverflow");
  FOutput.Write(": ");
  FOutput.Write("Floating point overflow");
  FOutput.WriteLine();
  EXPECT_TRUE(GWrites.empty());
  FOutput.Close();
  EXPECT_EQ(GWrites, std::vector<std::string>{"EOverflow: Floating point overflow\r\n"});
}

TEST_F(ConsoleTextOutputTest, TheBufferGoesOutEachTimeItFills) {
  const std::string line(300, 'x');
  FOutput.Write(line);
  ASSERT_EQ(GWrites.size(), 2u);
  EXPECT_EQ(GWrites[0], line.substr(0, 128));
  EXPECT_EQ(GWrites[1], line.substr(128, 128));
  FOutput.Close();
  ASSERT_EQ(GWrites.size(), 3u);
  EXPECT_EQ(GWrites[2], line.substr(256));
}

TEST_F(ConsoleTextOutputTest, AConsoleGetsTheLineAtTheLineBreak) {
  GType = THandleType::Console;
  FOutput.Write("EIntOverflow: Integer overflow");
  EXPECT_TRUE(GWrites.empty());
  FOutput.WriteLine();
  EXPECT_EQ(GWrites, std::vector<std::string>{"EIntOverflow: Integer overflow\r\n"});
  FOutput.Close();
  EXPECT_EQ(GWrites.size(), 1u);
}

TEST_F(ConsoleTextOutputTest, AnUnusableHandleIsAnIOError) {
  GType = THandleType::Unusable;
  try {
    FOutput.Write("EOverflow");
    FAIL() << "no error";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.Message().rfind("I/O error ", 0), 0u) << error.Message();
  }
}

TEST_F(ConsoleTextOutputTest, AFailedWriteWhileTheBufferFillsIsAnIOError) {
  GWriteFails = true;
  EXPECT_THROW(FOutput.Write(std::string(128, 'x')), EInOutError);
}

TEST_F(ConsoleTextOutputTest, AFailedWriteAtCloseIsIgnored) {
  FOutput.Write("EOverflow: Floating point overflow");
  GWriteFails = true;
  FOutput.Close();
  EXPECT_TRUE(GWrites.empty());
}

}  // namespace
