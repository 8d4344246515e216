// The file-list reader on arbitrary documents: every input is accepted, rejected with a message
// box, or raises the platform's exception; nothing else.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "engine/FileList.h"
#include "platform/Exception.h"
#include "platform/MessageBox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::InitOnce();
  platform::MessageBoxRecorder boxes;
  platform::TMemoryStream body;
  body.Write(data, static_cast<int64_t>(size));
  body.SetPosition(0);
  engine::FileSet files;
  engine::File self;
  try {
    if (engine::ParseFileList(body, files, self)) {
      // An accepted list never names a place outside the game folder.
      if (engine::IsUnsafeListPath(self.Path)) __builtin_trap();
      for (const engine::File& f : files) {
        if (engine::IsUnsafeListPath(f.Path)) __builtin_trap();
      }
    } else if (boxes.Records().empty()) {
      __builtin_trap();  // a rejection is always reported
    }
  } catch (const platform::Exception&) {
    // "Invalid hash: " or a timestamp that is not a number: the update run shows it.
  }
  return 0;
}
