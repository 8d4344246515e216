// The framework's general exception class.
#pragma once

#include <exception>
#include <string>

#include "platform/String.h"

namespace platform {

class Exception : public std::exception {
 public:
  explicit Exception(String message);
  const String& Message() const { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  String message_;
  std::string utf8_;
};

// The string list's index error.
class EStringListError : public Exception {
 public:
  using Exception::Exception;
};

// A string that is not a number.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A file that cannot be created or opened.
class EFCreateError : public Exception {
 public:
  using Exception::Exception;
};
class EFOpenError : public Exception {
 public:
  using Exception::Exception;
};

// The application's standard exception display: the message in an error box.
void ShowException(const std::exception& e);

// Title shown by the standard exception display.
void SetApplicationTitle(const String& title);
String ApplicationTitle();

}  // namespace platform
