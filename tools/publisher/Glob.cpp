/*
 * Matches a pattern against a path by backtracking. Match uses up both texts from the front:
 * single characters and sets move its loop on, while "*" and "**" try each possible length by
 * calling Match on the rest. MatchClass reads one bracket set. A match needs both texts to run out
 * together.
 */
#include "Glob.h"

namespace publisher {

namespace {

// Matches a bracket expression at pattern[0] ('[') against `c`; sets `length` to its size.
// A "[" without its "]" is taken literally.
bool MatchClass(std::string_view pattern, char c, size_t& length, bool& matched) {
  size_t i = 1;
  bool negate = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negate = true;
    ++i;
  }
  bool any = false;
  bool first = true;
  // A "]" in first place belongs to the set: "[]a]" holds "]" and "a".
  while (i < pattern.size() && (first || pattern[i] != ']')) {
    first = false;
    char low = pattern[i];
    if (low == '\\' && i + 1 < pattern.size()) low = pattern[++i];
    char high = low;
    // A "-" just before the closing "]" is no range, so "[a-]" holds "a" and "-".
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      high = pattern[i + 2];
      if (high == '\\' && i + 3 < pattern.size()) {
        high = pattern[i + 3];
        ++i;
      }
      i += 2;
    }
    // Compared as unsigned bytes, so that bytes above 127 sort after ASCII.
    const auto u = static_cast<unsigned char>(c);
    if (u >= static_cast<unsigned char>(low) && u <= static_cast<unsigned char>(high)) any = true;
    ++i;
  }
  if (i >= pattern.size()) return false;  // no closing "]"
  length = i + 1;
  // A "/" is never matched, not even by a negated set.
  matched = c != '/' && any != negate;
  return true;
}

bool Match(std::string_view p, std::string_view s) {
  while (!p.empty()) {
    if (p.starts_with("**")) {
      std::string_view rest = p.substr(2);
      if (rest.starts_with('/') && Match(rest.substr(1), s)) return true;
      for (size_t k = 0; k <= s.size(); ++k) {
        if (Match(rest, s.substr(k))) return true;
      }
      return false;
    }
    switch (p[0]) {
      case '*':
        for (size_t k = 0; k <= s.size(); ++k) {
          if (Match(p.substr(1), s.substr(k))) return true;
          if (k < s.size() && s[k] == '/') break;
        }
        return false;
      case '?':
        if (s.empty() || s[0] == '/') return false;
        p.remove_prefix(1);
        s.remove_prefix(1);
        continue;
      case '[': {
        size_t length = 0;
        bool matched = false;
        if (!s.empty() && MatchClass(p, s[0], length, matched)) {
          if (!matched) return false;
          p.remove_prefix(length);
          s.remove_prefix(1);
          continue;
        }
        break;  // literal "["
      }
      case '\\':
        // A lone backslash at the pattern's end stands for itself.
        if (p.size() > 1) p.remove_prefix(1);
        break;
      default:
        break;
    }
    if (s.empty() || s[0] != p[0]) return false;
    p.remove_prefix(1);
    s.remove_prefix(1);
  }
  return s.empty();
}

}  // namespace

bool GlobMatch(std::string_view pattern, std::string_view path) {
  return Match(pattern, path);
}

}  // namespace publisher
