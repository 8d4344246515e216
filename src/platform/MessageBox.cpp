/*
 * Sends each message box to one replaceable handler shared by the whole process, which prints to
 * standard error until another is installed. handler_mutex guards the swap and the copy, not the
 * call. A recorder installs itself when built and puts the earlier handler back when destroyed, so
 * nested recorders must end in reverse order.
 */
#include "platform/MessageBox.h"

#include <utility>

#include <cstdio>

namespace platform {

namespace {

const char* IconName(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Error:
      return "error";
    case MessageIcon::Warning:
      return "warning";
    case MessageIcon::Information:
      return "information";
    case MessageIcon::None:
      break;
  }
  return "message";
}

void PrintToStandardError(const String& text, const String& caption, MessageIcon icon) {
  std::fprintf(stderr, "[%s] %s: %s\n", IconName(icon), caption.c_str(), text.c_str());
}

std::mutex handler_mutex;
MessageBoxHandler& Handler() {
  static MessageBoxHandler handler = PrintToStandardError;
  return handler;
}

}  // namespace

void MessageBox(const String& text, const String& caption, MessageIcon icon) {
  MessageBoxHandler handler;
  {
    // Only a copy is taken under the lock, so the handler may show another box or install a new
    // handler without deadlock.
    std::lock_guard lock(handler_mutex);
    handler = Handler();
  }
  handler(text, caption, icon);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard lock(handler_mutex);
  return std::exchange(Handler(), std::move(handler));
}

MessageBoxRecorder::MessageBoxRecorder() {
  previous_ =
      SetMessageBoxHandler([this](const String& text, const String& caption, MessageIcon icon) {
        // Boxes can come from several threads at once, since the handler runs outside
        // handler_mutex.
        std::lock_guard lock(mutex_);
        records_.push_back({text, caption, icon});
      });
}

MessageBoxRecorder::~MessageBoxRecorder() {
  SetMessageBoxHandler(std::move(previous_));
}

std::vector<MessageRecord> MessageBoxRecorder::Records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

void MessageBoxRecorder::Clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

}  // namespace platform
