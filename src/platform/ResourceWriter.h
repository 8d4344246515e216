// Writes the resource bundle of an executable (the build, Brandsmith and the tests use it).
#pragma once

#include <map>
#include <string>

#include "platform/Resources.h"

namespace platform {

class ResourceWriter {
 public:
  ResourceWriter() = default;
  // Starts from the resources `bundle` already carries.
  explicit ResourceWriter(const ResourceBundle& bundle);

  // Adds or replaces an entry.
  void Add(uint32_t type, const ResourceId& key, std::string bytes);
  void AddString(uint32_t id, const String& text);
  bool Remove(uint32_t type, const ResourceId& key);

  // The bundle's bytes for a program image of `programSize` bytes.
  std::string Build(uint64_t programSize) const;

 private:
  struct Item {
    uint32_t type;
    ResourceId key;
    std::string bytes;
  };
  std::vector<Item> items_;
};

// Writes `program` followed by the bundle to `path` atomically (temporary file, then rename),
// keeping the permission bits of the file it replaces (or of `modeFrom` when given).
// Returns an empty text on success, otherwise what went wrong.
String WriteExecutable(const String& path, std::string_view program, const ResourceWriter& writer);

}  // namespace platform
