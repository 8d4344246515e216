#include "platform/StringList.h"

#include "platform/Exception.h"

namespace platform {

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) {
    throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(index));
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
