// A signed list's serial and expiry as the publisher chooses them (engine/ListFreshness.h): the
// serial goes up at every publish, and the expiry lies --valid-for after the publish.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "ListWriter.h"

namespace publisher {

// The longest --valid-for: a list valid for longer protects no one from a freeze.
constexpr int64_t kMaxValidForSeconds = 3660ll * 24 * 60 * 60;  // ten years

// Reads a --valid-for DURATION: a whole number and its unit, s, m, h, d or w ("30d", "12h"),
// from one second to kMaxValidForSeconds.
bool DurationFromText(const std::string& text, int64_t& seconds);

struct Freshness {
  uint64_t serial = 0;
  std::optional<int64_t> expires;  // seconds since 1970-01-01 00:00 UTC
};

// The serial and expiry of a list published at `now`: the previous list's serial + 1, or the
// time in milliseconds when that is greater; the expiry `validFor` after `now`. Refusal when the
// previous serial cannot go higher.
Freshness ChooseFreshness(std::optional<uint64_t> previousSerial,
                          const std::optional<std::string>& validFor,
                          std::chrono::system_clock::time_point now);

// The root element's attributes that carry them.
Attributes FreshnessAttributes(const Freshness& freshness);

// "serial N, expires YYYY-MM-DDTHH:MM:SSZ" (or "no expiry"), for the summary.
std::string DescribeFreshness(const Freshness& freshness);

}  // namespace publisher
