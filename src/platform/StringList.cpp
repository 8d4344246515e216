/*
 * Element access for the string list: both operators pass the index through one check before they
 * touch the vector, so a bad index throws instead of reading outside it.
 */
#include "platform/StringList.h"

#include "platform/Exception.h"
#include "platform/Text.h"

namespace platform {

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) {
    throw EStringListError(platform::Format("List index out of bounds (%1)", index));
  }
}

const String& TStringList::operator[](int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)];
}

String& TStringList::operator[](int index) {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)];
}

}  // namespace platform
