// Fuzz target for the pipe decoder: any bytes as a received block (the input's
// size is the read's byte count), checked against what decoding promises.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "client/core/MessageFraming.h"
#include "tests/fuzz/FuzzInput.h"

using velm::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velm;
  const std::u16string text = fuzz::ReceivedText(data, size);
  Require(text.size() <= kMaxIncomingUnits && text.find(u'\0') == std::u16string::npos);

  std::vector<std::u16string> fields;
  SplitMessage(text, fields);
  size_t total = 0;
  for (const auto& field : fields) {
    Require(!field.empty() && text.find(field) != std::u16string::npos);
    total += field.size();
  }
  Require(total <= text.size());

  // Fields re-encoded as the service writes them decode to the same fields.
  std::u16string encoded;
  for (const auto& field : fields) encoded += EncodeField(field);
  std::vector<std::u16string> decoded;
  SplitMessage(encoded, decoded);
  Require(decoded == fields);

  // The same text sent as a word arrives cut to what a block can hold.
  const TPipeBlock out = OutgoingBlock(text);
  Require(BlockText(out, out.size()) == text.substr(0, kMaxOutgoingUnits));
  return 0;
}
