#include "property_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hex.h"

namespace {

// A value as short text: {key=value;...}, [a,b], "text", numbers, true/false, and the kind's
// name for reals, dates, data and others.
std::string Show(const TPlistValue& value) {
  switch (value.Kind) {
    case TPlistKind::Boolean:
      return value.Boolean ? "true" : "false";
    case TPlistKind::Integer:
      return std::to_string(value.Integer);
    case TPlistKind::String:
      return "\"" + value.Text + "\"";
    case TPlistKind::Array: {
      std::string out = "[";
      for (const TPlistValue& item : value.Items) out += (out.size() > 1 ? "," : "") + Show(item);
      return out + "]";
    }
    case TPlistKind::Dict: {
      std::string out = "{";
      for (std::size_t i = 0; i < value.Keys.size(); ++i)
        out += value.Keys[i] + "=" + Show(value.Items[i]) + ";";
      return out + "}";
    }
    case TPlistKind::Real:
      return "real";
    case TPlistKind::Date:
      return "date";
    case TPlistKind::Data:
      return "data";
    case TPlistKind::Other:
      break;
  }
  return "other";
}

// What a file reads as: its value shown, or "! " and (part of) its problem.
std::string Outcome(std::string_view bytes) {
  const TPlistResult result = ReadPropertyList(bytes);
  return result.Value ? Show(*result.Value) : "! " + result.Problem;
}

bool Matches(const std::string& outcome, const std::string& expected) {
  if (expected.rfind("! ", 0) == 0) return outcome.find(expected.substr(2)) != std::string::npos;
  return outcome == expected;
}

// The 32 bytes that end a binary list: sizes of offsets and references, the number of
// objects, the top one, and where the offset table starts.
std::string Trailer(unsigned offsetSize, unsigned refSize, std::uint64_t objects, std::uint64_t top,
                    std::uint64_t table) {
  std::string out(6, '\0');
  out += static_cast<char>(offsetSize);
  out += static_cast<char>(refSize);
  for (const std::uint64_t n : {objects, top, table}) {
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
  }
  return out;
}

struct TBinaryCase {
  const char* What;
  const char* Objects;  // after "bplist00", in Hex() notation
  const char* Offsets;  // the offset table
  std::uint64_t Count;  // of objects, as the trailer says
  std::string Expected;
  unsigned OffsetSize = 1;
  unsigned RefSize = 1;
  std::uint64_t Top = 0;
  std::uint64_t Table = 0;  // where the trailer says the offset table is; 0: where it is
  const char* Header = "bplist00";
};

TEST(PropertyList, ReadsBinaryListsAndSaysWhyItCannot) {
  const TBinaryCase cases[] = {
      {"a dict of ASCII strings", "<d1><01><02><51>a<51>b", "<08><0b><0d>", 3, "{a=\"b\";}"},
      {"UTF-16 with a pair", "<a1><01><63><00><e9><d8><3d><de><00>", "<08><0a>", 2,
       "[\"\xC3\xA9\xF0\x9F\x98\x80\"]"},
      {"half a pair", "<a1><01><61><d8><00>", "<08><0a>", 2, "[\"\xEF\xBF\xBD\"]"},
      {"integers of 1, 2, 4 and 8 bytes",
       "<a4><01><02><03><04><10><ff><11><01><00><12><00><01><00><00>"
       "<13><ff><ff><ff><ff><ff><ff><ff><ff>",
       "<08><0d><0f><12><17>", 5, "[255,256,65536,-1]"},
      {"booleans, a real, a date, data",
       "<a5><01><02><03><04><05><09><08><23><3f><f8><00><00><00><00><00><00>"
       "<33><00><00><00><00><00><00><00><00><42><00><01>",
       "<08><0e><0f><10><19><22>", 6, "[true,false,real,date,data]"},
      {"a count in an integer after the marker", "<5f><10><10>abcdefghijklmnop", "<08>", 1,
       "\"abcdefghijklmnop\""},
      {"offsets and references of 2 bytes", "<a1><00><01><51>x", "<00><08><00><0b>", 2, "[\"x\"]",
       2, 2},
      // CoreFoundation reads any "bplist0" header.
      {"version 01", "<08>", "<08>", 1, "false", 1, 1, 0, 0, "bplist01"},
      {"another version", "<08>", "<08>", 1, "! another version", 1, 1, 0, 0, "bplist10"},
      {"a key given twice keeps its first value", "<d2><01><01><02><03><51>k<09><08>",
       "<08><0d><0f><10>", 4, "{k=true;}"},
      {"offsets of 0 bytes", "<08>", "<08>", 1, "! not 1 to 8", 0},
      {"the offset table past the trailer", "<08>", "<08>", 1, "! offset table lies outside", 1, 1,
       0, 4000},
      {"more objects than the table holds", "<08>", "<08>", std::uint64_t(1) << 62,
       "! does not hold"},
      {"the top object out of the table", "<08>", "<08>", 1, "! top object", 1, 1, 1},
      {"an offset past the objects", "<08>", "<fe>", 1, "! offset outside the objects"},
      {"a reference past the objects", "<a1><05><51>x", "<08><0a>", 2, "! object 5 of 2"},
      {"an array inside itself", "<a1><00>", "<08>", 1, "! contains itself"},
      {"a dict inside its own value", "<d1><01><00><51>k", "<08><0b>", 2, "! contains itself"},
      {"a count of 2^31 references", "<af><12><7f><ff><ff><ff>", "<08>", 1, "! runs past"},
      {"a string longer than the file", "<5f><13><00><00><00><00><7f><ff><ff><ff>", "<08>", 1,
       "! runs past"},
      {"a key that is not a string", "<d1><01><02><10><01><51>x", "<08><0b><0d>", 3,
       "! key that is not a string"},
      {"an ASCII string with a byte over 7f", "<51><80>", "<08>", 1, "! byte over 7f"},
      {"an unknown marker", "<70>", "<08>", 1, "! unknown object marker 112"},
  };
  for (const TBinaryCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string objects = Hex(c.Objects);
    const std::uint64_t table = c.Table != 0 ? c.Table : 8 + objects.size();
    const std::string bytes = std::string(c.Header) + objects + Hex(c.Offsets) +
                              Trailer(c.OffsetSize, c.RefSize, c.Count, c.Top, table);
    const std::string outcome = Outcome(bytes);
    EXPECT_TRUE(Matches(outcome, c.Expected)) << outcome << "\n" << ShowBytes(bytes);
  }
  EXPECT_TRUE(Matches(Outcome("bplist00"), "! too short"));
}

// A reference of two bytes to object n, in Hex() notation.
std::string Ref(std::size_t n) {
  char text[40];
  std::snprintf(text, sizeof text, "<%02x><%02x>", unsigned(n >> 8U) & 0xFFU, unsigned(n) & 0xFFU);
  return text;
}

// Bytes of a binary list of objects in Hex() notation (references of two bytes), the last one
// the top.
std::string Binary(const std::vector<std::string>& objects) {
  std::string bytes = "bplist00";
  std::string table;
  for (const std::string& object : objects) {
    table += Hex(Ref(bytes.size()));
    bytes += Hex(object);
  }
  const std::size_t at = bytes.size();
  return bytes + table + Trailer(2, 2, objects.size(), objects.size() - 1, at);
}

TEST(PropertyList, RefusesBinaryListsThatStandForHugeTrees) {
  // Each array names the one before twice: 2^25 values from 26 objects.
  std::vector<std::string> doubling = {"<51>x"};
  for (std::size_t i = 0; i < 25; ++i) doubling.push_back("<a2>" + Ref(i) + Ref(i));
  EXPECT_TRUE(Matches(Outcome(Binary(doubling)), "! more than 1048576 values"));
  std::vector<std::string> nested = {"<a0>"};
  for (std::size_t i = 1; i < 600; ++i) nested.push_back("<a1>" + Ref(i - 1));
  EXPECT_TRUE(Matches(Outcome(Binary(nested)), "! nested more than 512 deep"));
  nested.resize(500);
  EXPECT_EQ(Outcome(Binary(nested)).substr(0, 3), "[[[");
}

struct TXmlCase {
  const char* What;
  const char* Text;  // in Hex() notation
  std::string Expected;
};

TEST(PropertyList, ReadsXmlListsAndSaysWhyItCannot) {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD "
      "PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist "
      "version=\"1.0\">\n";
  const TXmlCase cases[] = {
      {"a policy file",
       "<dict>\n\t<key>NativeMessagingBlocklist</key>\n\t<array>\n\t\t"
       "<string>*</string>\n\t</array>\n\t<key>NativeMessagingUserLevelHosts</key>\n\t<false/>"
       "\n</dict>\n</plist>\n",
       "{NativeMessagingBlocklist=[\"*\"];NativeMessagingUserLevelHosts=false;}"},
      {"entities, references and CDATA",
       "<string>a&lt;b&amp;&#x41;&#66;<![CDATA[<x>&amp;]]>&quot;</string></plist>",
       "\"a<b&AB<x>&amp;\"\""},
      {"empty elements", "<array><array/><dict/><string/><true></true></array></plist>",
       "[[],{},\"\",true]"},
      {"comments between and inside",
       "<!-- a --><dict><!-- b --><key>k</key><!-- c --><integer>-5</integer>"
       "<key>h</key><integer> 0x10 </integer></dict></plist>",
       "{k=-5;h=16;}"},
      {"reals, dates, data",
       "<array><real>1.5</real><date>2024-01-01T00:00:00Z</date>"
       "<data>AAE=</data></array></plist>",
       "[real,date,data]"},
      {"UTF-8 text", "<string>caf<c3><a9></string></plist>", "\"caf\xC3\xA9\""},
      {"a dict not closed", "<dict><key>a</key><string>b</string></plist>",
       "! where a <key> was expected"},
      {"a key without a value", "<dict><key>a</key></dict></plist>", "! without a value"},
      {"an unknown element", "<dict><key>a</key><foo/></dict></plist>", "! unknown element <foo>"},
      // CoreFoundation reads the first value and looks no further.
      {"two values", "<true/><false/></plist>", "true"},
      {"text after", "<true/></plist>x", "true"},
      {"an element inside a string", "<string>a<br/></string></plist>", "! <br> inside <string>"},
      {"an integer that is not one", "<integer>12a</integer></plist>", "! not one: 12a"},
      {"an integer past 64 bits", "<integer>9223372036854775808</integer></plist>", "! not one"},
      {"an unknown entity", "<string>&nbsp;</string></plist>", "! unknown entity &nbsp;"},
      {"a bare &", "<string>a & b</string></plist>", "! bare &"},
      {"a byte that is not UTF-8", "<string><ff></string></plist>", "! not UTF-8"},
      {"the file cut short", "<dict><key>a</key><string>b", "! ends inside <string>"},
      {"an unclosed comment", "<!-- <true/>", "! unclosed comment"},
  };
  for (const TXmlCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string outcome = Outcome(head + Hex(c.Text));
    EXPECT_TRUE(Matches(outcome, c.Expected)) << outcome;
  }
  // Without the <plist> around it, or with a byte order mark first; nothing at all.
  EXPECT_EQ(Outcome("<dict><key>a</key><true/></dict>"), "{a=true;}");
  EXPECT_EQ(Outcome(Hex("<ef><bb><bf><plist><array/></plist>")), "[]");
  EXPECT_TRUE(Matches(Outcome(""), "! the file ends where an element was expected"));
}

// The encodings CoreFoundation takes besides UTF-8: UTF-16 after its byte-order mark, and one
// the declaration names (here ISO-8859-1); another named one is refused, not misread.
TEST(PropertyList, ReadsXmlInTheEncodingsMacOsReads) {
  const auto utf16 = [](const std::string& ascii, bool big) {
    std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : ascii) out += big ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
  };
  const std::string doc = "<?xml version=\"1.0\"?><plist><string>ab</string></plist>";
  EXPECT_EQ(Outcome(utf16(doc, false)), "\"ab\"");
  EXPECT_EQ(Outcome(utf16(doc, true)), "\"ab\"");
  EXPECT_EQ(Outcome(Hex("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><string>caf<e9>"
                        "</string></plist>")),
            "\"caf\xC3\xA9\"");
  EXPECT_TRUE(Matches(Outcome("<?xml version=\"1.0\" encoding='Shift_JIS'?><plist><true/></plist>"),
                      "! in the encoding shift_jis"));
}

TEST(PropertyList, RefusesXmlNestedTooDeep) {
  std::string deep;
  for (int i = 0; i < 600; ++i) deep += "<array>";
  EXPECT_TRUE(Matches(Outcome(deep), "! nested more than 512 deep"));
}

TEST(PropertyList, TakesTheLastOfAKeyGivenTwice) {
  const TPlistResult read =
      ReadPropertyList("<dict><key>a</key><true/><key>a</key><false/></dict>");
  ASSERT_TRUE(read.Value);
  const TPlistValue* a = PlistEntry(*read.Value, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->Boolean);
  EXPECT_EQ(PlistEntry(*read.Value, "b"), nullptr);
}

}  // namespace
