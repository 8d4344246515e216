// An ordered list of texts (the framework's string list).
#pragma once

#include <vector>

#include "platform/String.h"

namespace platform {

class TStringList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  void Add(const String& text) { items_.push_back(text); }
  void Clear() { items_.clear(); }
  // Raises EStringListError for an index outside 0 .. Count() - 1.
  const String& operator[](int index) const;
  String& operator[](int index);

 private:
  void CheckIndex(int index) const;
  std::vector<String> items_;
};

}  // namespace platform
