/*
 * Chooses the serial and the optional expiry of a new list and turns them into attributes and a
 * readable line. ChooseFreshness produces the Freshness that the other two format, using
 * DurationFromText for the lifetime.
 */
#include "ListSerial.h"

#include <charconv>
#include <limits>

#include "Support.h"
#include "engine/ListFreshness.h"

namespace publisher {

namespace chrono = std::chrono;

// "36h" is 36 * 3600 = 129,600 seconds. `seconds` is written only on success.
bool DurationFromText(const std::string& text, int64_t& seconds) {
  if (text.size() < 2) return false;
  int64_t unit = 0;
  switch (text.back()) {
    case 's':
      unit = 1;
      break;
    case 'm':
      unit = 60;
      break;
    case 'h':
      unit = 60 * 60;
      break;
    case 'd':
      unit = 24 * 60 * 60;
      break;
    case 'w':
      unit = 7 * 24 * 60 * 60;
      break;
    default:
      return false;
  }
  int64_t count = 0;
  const char* end = text.data() + text.size() - 1;
  const auto [stop, error] = std::from_chars(text.data(), end, count);
  // The digits must reach right up to the unit, so "1.5h" is refused. Dividing the limit by the
  // unit keeps the multiplication below from overflowing.
  if (error != std::errc() || stop != end || text[0] == '-' || count <= 0 ||
      count > kMaxValidForSeconds / unit) {
    return false;
  }
  seconds = count * unit;
  return true;
}

Freshness ChooseFreshness(std::optional<uint64_t> previousSerial,
                          const std::optional<std::string>& validFor,
                          chrono::system_clock::time_point now) {
  // Adding 1 to the largest value would wrap round to 0.
  if (previousSerial && *previousSerial == std::numeric_limits<uint64_t>::max()) {
    throw Refusal("the previous list's serial " + std::to_string(*previousSerial) +
                  " cannot go higher; nothing was published");
  }
  Freshness freshness;
  const auto sinceEpoch = now.time_since_epoch();
  const auto milliseconds = chrono::duration_cast<chrono::milliseconds>(sinceEpoch).count();
  // The larger of the previous serial plus one and the clock in milliseconds, so it rises even
  // when the clock was set back: after 5,000 with the clock at 4,000 comes 5,001. A clock before
  // 1970 counts as 0.
  freshness.serial = std::max<uint64_t>(previousSerial ? *previousSerial + 1 : 0,
                                        static_cast<uint64_t>(std::max<int64_t>(milliseconds, 0)));
  int64_t seconds = 0;
  if (validFor && DurationFromText(*validFor, seconds)) {
    freshness.expires = chrono::duration_cast<chrono::seconds>(sinceEpoch).count() + seconds;
  }
  return freshness;
}

// The serial is always present; the expiry attribute is left out when there is none.
Attributes FreshnessAttributes(const Freshness& freshness) {
  Attributes attributes = {{engine::kListSerialAttribute, std::to_string(freshness.serial)}};
  if (freshness.expires) {
    attributes.emplace_back(engine::kListExpiresAttribute, engine::UtcTimeText(*freshness.expires));
  }
  return attributes;
}

std::string DescribeFreshness(const Freshness& freshness) {
  return "serial " + std::to_string(freshness.serial) + ", " +
         (freshness.expires ? "expires " + engine::UtcTimeText(*freshness.expires)
                            : std::string("no expiry"));
}

}  // namespace publisher
