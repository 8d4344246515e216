// Why Brandsmith stops without writing anything, and the exit code that says so.
#pragma once

#include <stdexcept>

#include "platform/String.h"

namespace brandsmith {

using platform::String;

enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitBadArguments = 2 };

// A path or value as messages quote it.
inline String Quoted(const String& text) {
  return '"' + text + '"';
}

class Refusal : public std::runtime_error {
 public:
  Refusal(ExitCode code, const String& message)
      : std::runtime_error(message), code_(code), message_(message) {}
  ExitCode Code() const { return code_; }
  const String& Message() const { return message_; }

 private:
  ExitCode code_;
  String message_;
};

}  // namespace brandsmith
