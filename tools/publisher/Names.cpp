/*
 * Decides which relative paths may go into a list. PathProblem judges a path by itself and returns
 * the first reason against it. NameSet::Add compares a path with those added before through a hash
 * map of keys, so the cost does not grow with the number of pairs.
 */
#include "Names.h"

#include <algorithm>
#include <cstring>

#include "engine/ListNames.h"
#include "platform/Collation.h"

namespace publisher {

std::string PathProblem(std::string_view rel) {
  if (platform::ValidUtf8(rel) != rel)
    return "the name is not valid UTF-8, which the file list requires";
  if (rel.find('*') != std::string_view::npos)
    return "the name holds \"*\", the separator of batch requests";
  if (rel.find('\\') != std::string_view::npos)
    return "the name holds \"\\\", the folder separator of the file list";
  if (rel.find(':') != std::string_view::npos)
    return "the name holds \":\", which the launcher's list reader refuses";
  if (std::string problem = engine::ListNameProblem(rel); !problem.empty()) return problem;
  // The suffix counts because a client requests the copy, not the plain file: a path of 4,091
  // bytes just fits with the 4 of ".bz2", one of 4,092 is refused.
  if (rel.size() + std::strlen(kCopySuffix) > kMaxRequestNameBytes) {
    return "the path is " + std::to_string(rel.size()) + " bytes long in UTF-8; with \".bz2\" it " +
           "exceeds the " + std::to_string(kMaxRequestNameBytes) + " bytes a client can request";
  }
  return {};
}

namespace {

std::string RuleText(platform::NameRule rule, const std::string& a, const std::string& b) {
  switch (rule) {
    case platform::NameRule::Collation:
      // Names that differ in ASCII case alone get the short reason; the long one is for less
      // visible matches.
      if (platform::EqualsIgnoringAsciiCase(a, b)) return "they differ only in letter case";
      return "launchers compare names by the Unicode collation, which takes no account of letter "
             "case, width, ligatures, accents written composed or not, or invisible characters";
    case platform::NameRule::DanishCollation:
      return "a launcher under a Danish locale takes them for one (it reads \"aa\" as \"\u00e5\")";
    case platform::NameRule::WindowsIgnoreCase:
      break;
  }
  return "a Windows launcher takes them for one (it compares names ignoring case, where "
         "\"\u00df\" is \"ss\" and \"\u00e6\" is \"ae\")";
}

}  // namespace

std::optional<NameSet::Clash> NameSet::Add(const std::string& rel) {
  // The keys are made from the path as the list writes it, with "\", while names_ keeps the "/"
  // form for messages.
  std::string listPath = rel;
  std::replace(listPath.begin(), listPath.end(), '/', '\\');
  const auto index = static_cast<uint32_t>(names_.size());
  for (const platform::NameKey& k : platform::NameEqualityKeys(listPath)) {
    // The rule goes in front of the key, so that equal keys of different rules do not count as a
    // clash.
    std::string key = static_cast<char>(k.rule) + k.key;
    const auto [it, added] = keys_.try_emplace(std::move(key), index);
    if (!added) return Clash{names_[it->second], RuleText(k.rule, names_[it->second], rel)};
  }
  names_.push_back(rel);
  return std::nullopt;
}

std::string ToSlashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace publisher
