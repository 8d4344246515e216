// The one way any part of the program shows a message box.
//
// Boxes have no owner window and an OK button only; the call returns when the box is closed.
// Front ends install the handler that shows them (a dialog, a line on the terminal); tests install
// a recorder that answers at once.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/String.h"

namespace platform {

enum class MessageIcon { None, Error, Warning, Information };

void MessageBox(const String& text, const String& caption, MessageIcon icon);

using MessageBoxHandler = std::function<void(const String&, const String&, MessageIcon)>;
// Replaces the handler; returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

struct MessageRecord {
  String text;
  String caption;
  MessageIcon icon;
  bool operator==(const MessageRecord&) const = default;
};

// Records every box shown while it lives, from any thread.
class MessageBoxRecorder {
 public:
  MessageBoxRecorder();
  ~MessageBoxRecorder();
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  std::vector<MessageRecord> Records() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<MessageRecord> records_;
  MessageBoxHandler previous_;
};

}  // namespace platform
