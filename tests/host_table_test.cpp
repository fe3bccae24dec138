#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "conformance_report.h"
#include "host_process.h"
#include "json_tree.h"

// Hosts as their authors write them (tests/hosts), each with the conformance checks it must fail
// (tests/hosts/table.json, whose browser columns the real-browser tests keep true).

namespace {

struct TRow {
  std::string Host;
  std::string Message;  // empty: the default probe
  std::set<std::string> Fails;
  std::set<std::string> FailsWithPort;
  std::optional<std::set<std::string>> FailsWithAscii;  // with the default probe
};

// How gtest names a row in its output: by its host.
void PrintTo(const TRow& row, std::ostream* out) {
  *out << row.Host;
}

std::set<std::string> Names(const TJSONTree& tree, const TJSONNode* list) {
  std::set<std::string> names;
  if (!list) return names;
  for (const TJSONNode* name : tree.Children(*list)) names.insert(name->Text);
  return names;
}

std::vector<TRow> Rows() {
  std::ifstream in(HOSTS_DIR "/table.json", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const TJSONTreeResult read = BuildJSONTree(text);
  std::vector<TRow> rows;
  if (!read.Tree) return rows;
  for (const TJSONNode* node : read.Tree->Children(read.Tree->Root())) {
    TRow row;
    row.Host = StringOf(read.Tree->Find(*node, {"host"})).value_or("");
    row.Message = StringOf(read.Tree->Find(*node, {"message"})).value_or("");
    row.Fails = Names(*read.Tree, read.Tree->Find(*node, {"fails"}));
    const TJSONNode* withPort = read.Tree->Find(*node, {"fails_with_port"});
    row.FailsWithPort = withPort ? Names(*read.Tree, withPort) : row.Fails;
    if (const TJSONNode* ascii = read.Tree->Find(*node, {"fails_with_ascii"})) {
      row.FailsWithAscii = Names(*read.Tree, ascii);
    }
    rows.push_back(row);
  }
  return rows;
}

class HostTable : public testing::TestWithParam<TRow> {};

// The checks that a conformance run with arguments fails, and whether it exited as it should.
void ExpectFails(const std::vector<std::string>& arguments, const std::set<std::string>& expected) {
  THostOptions options;
  options.Command = {NM_CLIENT, "--conformance", "--timeout", "2"};
  options.Command.insert(options.Command.end(), arguments.begin(), arguments.end());
  const THostResult result = RunHost("", options);
  EXPECT_EQ(FailedChecks(result.Stdout), expected) << result.Stdout;
  EXPECT_EQ(result.ExitStatus, expected.empty() ? 0 : 1) << result.Stderr;
}

TEST_P(HostTable, FailsTheChecksItsRowNames) {
  const TRow& row = GetParam();
  const std::string host = HOSTS_DIR "/" + row.Host;
  std::vector<std::string> message;
  if (!row.Message.empty()) message = {"--message", row.Message};
  {
    SCOPED_TRACE(row.Message.empty() ? "the default probe" : row.Message);
    std::vector<std::string> arguments = message;
    arguments.push_back(host);
    ExpectFails(arguments, row.Fails);
  }
  // --port changes only the port check: the run without it stands for both where they agree.
  if (row.FailsWithPort != row.Fails) {
    SCOPED_TRACE("--port");
    std::vector<std::string> arguments = message;
    arguments.insert(arguments.end(), {"--port", host});
    ExpectFails(arguments, row.FailsWithPort);
  }
  if (row.FailsWithAscii) {
    SCOPED_TRACE("the default probe");
    ExpectFails({host}, *row.FailsWithAscii);
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostTable, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<TRow>& info) {
                           std::string name;
                           for (const char c : info.param.Host) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

// (A table that cannot be read would leave the cases above with none to run.)
TEST(HostTable, IsRead) {
  EXPECT_FALSE(Rows().empty());
}

}  // namespace
