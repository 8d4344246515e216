// The streaming decoder on arbitrary replies: bytes in arbitrary piece sizes against a download
// list of three small entries in a scratch folder, message boxes recorded. The first two bytes of
// an input seed the piece sizes; the rest is the reply.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "DecoderHarness.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::InitOnce();
  static fuzzsupport::DecoderHarness& harness = *[] {
    auto* h = new fuzzsupport::DecoderHarness("decoder");  // lives for the whole run
    // The contents of the fuzz corpus's valid replies: "alpha", "beta", "gamma".
    h->list = {
        engine::File(false, false, std::string("a.dat"), "2c1743a391305fbf367df8e4f069f9f9", 42, 1),
        engine::File(false, false, std::string("sub\\b.dat"), "987bcab01b929eb2c07877b224215c92",
                     42, 2),
        engine::File(false, false, std::string("c.dat"), "05b048d7242cb7b8b57cfa3b1d65ecea", 39, 3),
        engine::File()};
    return h;
  }();
  if (size < 2) return 0;
  harness.EnterFolder("sequential");
  const uint32_t seed = static_cast<uint32_t>(data[0]) << 8 | data[1];
  fuzzsupport::DecodeReply(
      harness, std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2), seed, nullptr);
  return 0;
}
