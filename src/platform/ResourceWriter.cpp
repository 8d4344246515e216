/*
 * Collects resources in memory and lays them out as a bundle behind a program image: the entry
 * bytes, then the index, then the trailer. Add() and Remove() keep at most one item for a type and
 * key, Build() writes the items in their order, and WriteExecutable() puts program and bundle into
 * one file.
 */
#include "platform/ResourceWriter.h"

#include <type_traits>

#include "platform/System.h"

namespace platform {

namespace {

// Must equal the magic in Resources.cpp: with another one the reader takes the program for one
// without resources.
constexpr char kMagic[8] = {'D', 'H', 'R', 'S', 'R', 'C', '0', '1'};

template <typename T>
void PutInt(std::string& out, T value) {
  auto v = static_cast<std::make_unsigned_t<T>>(value);
  for (size_t i = 0; i < sizeof(T); ++i) {
    out.push_back(static_cast<char>(v & 0xFF));
    v = static_cast<decltype(v)>(v >> 8);
  }
}

}  // namespace

ResourceWriter::ResourceWriter(const ResourceBundle& bundle) {
  for (const auto& e : bundle.Entries()) Add(e.type, e.key, std::string(bundle.Load(e)));
}

void ResourceWriter::Add(uint32_t type, const ResourceId& key, std::string bytes) {
  for (auto& item : items_) {
    if (item.type == type && item.key.Matches(key)) {
      // The replaced item keeps its place and the first spelling of its name.
      item.bytes = std::move(bytes);
      return;
    }
  }
  items_.push_back({type, key, std::move(bytes)});
}

void ResourceWriter::AddString(uint32_t id, const String& text) {
  Add(RT_STRING, ResourceId::Int(id), text);
}

bool ResourceWriter::Remove(uint32_t type, const ResourceId& key) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->type == type && it->key.Matches(key)) {
      items_.erase(it);
      return true;
    }
  }
  return false;
}

std::string ResourceWriter::Build(uint64_t programSize) const {
  std::string data;
  std::string index;
  PutInt<uint32_t>(index, static_cast<uint32_t>(items_.size()));
  for (const auto& item : items_) {
    PutInt<uint32_t>(index, item.type);
    if (item.key.named) {
      const std::string name = item.key.name;
      PutInt<uint8_t>(index, 1);
      PutInt<uint16_t>(index, static_cast<uint16_t>(name.size()));
      index += name;
    } else {
      PutInt<uint8_t>(index, 0);
      PutInt<uint32_t>(index, item.key.id);
    }
    // The size of `data` before the append is the entry's offset: items of 3 and 5 bytes get 0 and
    // 3.
    PutInt<uint64_t>(index, data.size());
    PutInt<uint64_t>(index, item.bytes.size());
    data += item.bytes;
  }
  std::string out = data + index;
  out.append(kMagic, sizeof kMagic);
  // These offsets count from the file's start, unlike the entries' own: a program of 1000 bytes
  // with 8 data bytes gives 1000 and 1008.
  PutInt<uint64_t>(out, programSize);
  PutInt<uint64_t>(out, programSize + data.size());
  PutInt<uint64_t>(out, index.size());
  return out;
}

String WriteExecutable(const String& path, std::string_view program, const ResourceWriter& writer) {
  const std::string bundle = writer.Build(program.size());
  return std::string(os::ReplaceFileWhole(path, {program, bundle}, true));
}

}  // namespace platform
