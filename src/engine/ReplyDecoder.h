// What takes a transfer's reply in place of the sequential decoder while the transfer runs, to
// decode it on every core. Whatever it does, the files, messages and counters come out as the
// sequential decoder gives them for the same reply in the same pieces.
#pragma once

#include <cstddef>
#include <string>

namespace engine {

struct FetchContext;

class ReplyDecoder {
 public:
  virtual ~ReplyDecoder() = default;
  // One piece of the reply, from the transfer's write callback: size when taken, 0 to abort.
  virtual size_t OnPiece(char* data, size_t n) = 0;
  // After the transfer has returned: completes what can be completed, hands the rest to the
  // sequential decoder. False when handling the reply aborted the transfer.
  virtual bool Finish() = 0;
};

}  // namespace engine
