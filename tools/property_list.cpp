#include "property_list.h"

TPlistResult ReadPropertyList(std::string_view bytes) {
  if (bytes.substr(0, 6) == "bplist") return ReadBinaryPropertyList(bytes);
  return ReadXmlPropertyList(bytes);
}

const TPlistValue* PlistEntry(const TPlistValue& dict, std::string_view key) {
  if (dict.Kind != TPlistKind::Dict) return nullptr;
  const TPlistValue* found = nullptr;
  for (std::size_t i = 0; i < dict.Keys.size() && i < dict.Items.size(); ++i) {
    if (dict.Keys[i] == key) found = &dict.Items[i];
  }
  return found;
}
