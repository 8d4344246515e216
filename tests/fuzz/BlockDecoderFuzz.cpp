// The multi-core decoder of a large file against the sequential decoder: the same reply in the
// same pieces must give the same files, messages and counters. The first two bytes of an input
// seed the piece sizes, the next three give the large entry's listed size, the rest is the reply.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "DecoderHarness.h"
#include "FuzzSupport.h"
#include "engine/BlockDecoder.h"

namespace {

// The contents of the seed corpus's streams: "duskhollow " 25,000 times, then a small file.
constexpr char kLargeDigest[] = "4d00027bdb85b6ce83db409ed2faf566";
constexpr char kAfterDigest[] = "4303f4de9c879bfd0db2abc6a6c20a9e";
constexpr int64_t kAfterSize = 57;

void Report(const char* name, const fuzzsupport::DecodeOutcome& o) {
  std::fprintf(stderr,
               "%s: accepted %d, boxes %zu, current %zu, received %llu, result %d, "
               "mismatch %d, files:",
               name, o.accepted, o.boxes.size(), o.current,
               static_cast<unsigned long long>(o.received), o.lastDecodeResult, o.mismatch);
  for (const auto& [path, content] : o.files)
    std::fprintf(stderr, " %s(%zu)", path.c_str(), content.size());
  std::fprintf(stderr, "\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::InitOnce();
  static auto& harness = *new fuzzsupport::DecoderHarness("block-decoder");  // lives for the run
  if (size < 5) return 0;
  const uint32_t seed = static_cast<uint32_t>(data[0]) << 8 | data[1];
  const int64_t listed = static_cast<int64_t>(data[2]) << 16 | data[3] << 8 | data[4];
  if (listed == 0) return 0;  // entries of size 0 are not fetched
  harness.list = {
      engine::File(false, false, std::string("big.pak"), kLargeDigest, listed, 1),
      engine::File(false, false, std::string("sub\\after.dat"), kAfterDigest, kAfterSize, 2),
      engine::File()};
  const std::string_view reply(reinterpret_cast<const char*>(data) + 5, size - 5);

  harness.EnterFolder("sequential");
  const auto sequential = fuzzsupport::DecodeReply(harness, reply, seed, nullptr);

  harness.EnterFolder("blocks");
  harness.ResetRun();
  engine::BlockDecoder blocks(harness.run->Fetching(), 2);
  const auto parallel = fuzzsupport::DecodeReply(harness, reply, seed, &blocks);
  if (!(parallel == sequential)) {
    Report("sequential", sequential);
    Report("blocks", parallel);
    __builtin_trap();
  }
  return 0;
}
