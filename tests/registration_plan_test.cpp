#include "registration_plan.h"

#include <gtest/gtest.h>

namespace {

using S = TRegistrationScope;
constexpr const char* KChrome = "Software\\Google\\Chrome\\NativeMessagingHosts\\echo_host";
constexpr const char* KOurs = "C:\\Users\\u\\AppData\\Local\\Programs\\echo-host\\echo_host.json";
constexpr const char* KOther = "C:\\other\\echo_host.json";

TRegistrationKey Chrome(std::optional<std::string> user, std::optional<std::string> machine) {
  return {KChrome, KOurs, std::move(user), std::move(machine)};
}

struct TCase {
  const char* Name;
  S Scope;
  bool Removing;
  std::optional<std::string> User, Machine;
  std::vector<TRegistrationStep> Steps, Undo;
  bool Refused;
  std::size_t Warnings, Notes;
};

// One key, in every state a package meets it in: none, its own, another program's, in its own
// scope and in the other.
TEST(RegistrationPlan, WritesAndRemovesOnlyItsOwn) {
  const TRegistrationStep setUser{true, S::User, KChrome, KOurs};
  const TRegistrationStep deleteUser{false, S::User, KChrome, KOurs};
  const std::string oursOtherCase =
      "c:\\users\\U\\appdata\\local\\programs\\ECHO-HOST\\echo_host.json";
  const TCase cases[] = {
      {"fresh", S::User, false, {}, {}, {setUser}, {deleteUser}, false, 0, 0},
      {"its own again (upgrade, repair)",
       S::User,
       false,
       KOurs,
       {},
       {setUser},
       {setUser},
       false,
       0,
       0},
      {"its own in other letter case",
       S::User,
       false,
       oursOtherCase,
       {},
       {setUser},
       {{true, S::User, KChrome, oursOtherCase}},
       false,
       0,
       0},
      {"another program's", S::User, false, KOther, {}, {}, {}, true, 0, 0},
      {"a value that is not a string",
       S::User,
       false,
       "a value that is not a string (type 4)",
       {},
       {},
       {},
       true,
       0,
       0},
      {"the machine's wins less", S::User, false, {}, KOther, {setUser}, {deleteUser}, false, 1, 0},
      {"the user's wins",
       S::Machine,
       false,
       KOther,
       {},
       {{true, S::Machine, KChrome, KOurs}},
       {{false, S::Machine, KChrome, KOurs}},
       false,
       1,
       0},
      {"uninstall its own", S::User, true, KOurs, {}, {deleteUser}, {setUser}, false, 0, 0},
      {"uninstall: another program's left", S::User, true, KOther, {}, {}, {}, false, 0, 1},
      {"uninstall: none", S::User, true, {}, {}, {}, {}, false, 0, 0},
      {"uninstall: the other scope's untouched", S::Machine, true, KOurs, {}, {}, {}, false, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRegistrationPlan plan =
        PlanRegistrations({Chrome(c.User, c.Machine)}, c.Scope, c.Removing);
    EXPECT_EQ(plan.Steps, c.Steps);
    EXPECT_EQ(plan.Undo, c.Undo);
    EXPECT_EQ(!plan.Refusal.empty(), c.Refused) << plan.Refusal;
    EXPECT_EQ(plan.Warnings.size(), c.Warnings);
    EXPECT_EQ(plan.Notes.size(), c.Notes);
  }
}

// One key of another program's refuses the whole installation, and names each such key.
TEST(RegistrationPlan, RefusalChangesNothingAndNamesEachKey) {
  const char* firefox = "Software\\Mozilla\\NativeMessagingHosts\\echo_host";
  const TRegistrationPlan plan = PlanRegistrations(
      {Chrome({}, {}),
       {firefox, "C:\\p\\echo_host-firefox.json", "D:\\x.json", {}},
       {"Software\\Chromium\\NativeMessagingHosts\\echo_host", KOurs, "E:\\y.json", {}}},
      S::User, false);
  EXPECT_TRUE(plan.Steps.empty());
  EXPECT_TRUE(plan.Undo.empty());
  EXPECT_EQ(plan.Refusal,
            "Another program has registered a native messaging host named echo_host here:\n"
            "HKCU\\Software\\Mozilla\\NativeMessagingHosts\\echo_host names D:\\x.json\n"
            "HKCU\\Software\\Chromium\\NativeMessagingHosts\\echo_host names E:\\y.json\n"
            "echo-host does not replace it: uninstall that program, or remove its registration, "
            "first.");
}

TEST(RegistrationPlan, StepsSurviveTheirEncoding) {
  const std::vector<TRegistrationStep> steps = {{true, S::User, KChrome, "C:\\a b\\[x] é.json"},
                                                {false, S::Machine, KChrome, KOurs}};
  EXPECT_EQ(DecodeSteps(EncodeSteps(steps)), steps);
  // What cannot be read is skipped, not guessed at.
  EXPECT_EQ(DecodeSteps("set\tHKCU\tk\tv\nwrite\tHKCU\tk\tv\nset\tHKCR\tk\tv\nset\tHKCU\t\tv\n"
                        "delete\tHKLM\tk"),
            (std::vector<TRegistrationStep>{{true, S::User, "k", "v"}}));
  EXPECT_TRUE(DecodeSteps("").empty());
}

}  // namespace
