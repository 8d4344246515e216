// How many decoding workers of a run may decode at one time, whichever request's reply they work
// on: one per processor. Every request in flight has decoders with workers of their own, and
// without this the run would keep several times as many threads busy as there are processors,
// each evicting the others' bzip2 tables from the caches.
#pragma once

#include <condition_variable>
#include <mutex>

namespace engine {

class DecodeSlots {
 public:
  // One slot per logical processor.
  DecodeSlots();
  explicit DecodeSlots(int slots) : free_(slots) {}
  DecodeSlots(const DecodeSlots&) = delete;
  DecodeSlots& operator=(const DecodeSlots&) = delete;

  void Acquire();
  void Release();

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  int free_;
};

// A slot held for one step of decoding. A worker must not wait for anything else (input, its turn
// to write) while it holds one.
class DecodeSlot {
 public:
  explicit DecodeSlot(DecodeSlots& slots) : slots_(slots) { slots_.Acquire(); }
  ~DecodeSlot() { slots_.Release(); }
  DecodeSlot(const DecodeSlot&) = delete;
  DecodeSlot& operator=(const DecodeSlot&) = delete;

 private:
  DecodeSlots& slots_;
};

}  // namespace engine
