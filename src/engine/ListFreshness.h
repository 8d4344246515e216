// When a signed list was written, and how long it may be acted on. A signature proves who wrote a
// list, not when: a server that replays an older signed list (a rollback) or keeps serving the
// same one (a freeze) would pass it. The publisher therefore writes into the list's root element
// a serial, higher at every publish, and optionally an expiry time. A launcher with a list key
// acts only on a list whose serial is not below the highest it has accepted before, kept in a
// record of its own beside the stamp, and only before the list's expiry. A launcher without a key
// ignores both attributes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/String.h"

namespace engine {

using platform::String;

// The root element's attributes: "serial" a decimal 64-bit number, "expires" a UTC time written
// "YYYY-MM-DDTHH:MM:SSZ".
inline constexpr char kListSerialAttribute[] = "serial";
inline constexpr char kListExpiresAttribute[] = "expires";

// A list is still taken this long after its expiry: a player's clock that runs ahead of the
// publisher's by up to an hour (a clock set by hand, a missed daylight-saving change) does not
// stop updates.
constexpr int64_t kExpiryClockSkewSeconds = 60 * 60;

struct ListFreshness {
  std::optional<uint64_t> serial;
  std::optional<int64_t> expires;  // seconds since 1970-01-01 00:00 UTC
};

// The serial of its text: 1 to 20 decimal digits that fit 64 bits; nothing otherwise.
std::optional<uint64_t> SerialFromText(std::string_view text);
// Seconds since 1970-01-01 00:00 UTC of "YYYY-MM-DDTHH:MM:SSZ" (a valid date and time, year 1970
// to 9999); nothing otherwise.
std::optional<int64_t> UtcTimeFromText(std::string_view text);
// The text form of `seconds` since 1970-01-01 00:00 UTC, as UtcTimeFromText reads it.
std::string UtcTimeText(int64_t seconds);
// The system clock, in seconds since 1970-01-01 00:00 UTC.
int64_t UtcNow();

// Reads the root element's serial and expiry from the list's bytes. False, with `problem` saying
// which in a sentence fit to show the player, when one is present but not well formed.
bool ReadListFreshness(std::string_view list, ListFreshness& freshness, String& problem);

// Why a launcher that has accepted `recorded` before (nothing: no serial recorded) may not act on
// a list with `freshness` at `now`; empty when it may. A list whose serial is below the recorded
// one, or that has none once one was recorded, is a rollback; a list past its expiry by more than
// kExpiryClockSkewSeconds is stale.
String FreshnessProblem(const ListFreshness& freshness, std::optional<uint64_t> recorded,
                        int64_t now);

// The highest serial this launcher has accepted, in the record at `path`: nothing when the record
// is missing, cannot be read or is damaged, and trust then starts afresh from the next list (the
// first-use limit: a launcher that has never recorded a serial cannot tell an old list).
std::optional<uint64_t> ReadSerialRecord(const String& path);
// Replaces the record at `path` whole (a temporary file that takes its place), so that it is
// either the new serial or the old one. Raises EFCreateError when it cannot be written.
void WriteSerialRecord(const String& path, uint64_t serial);

// One run's check of the list's freshness, and the record's update once the run has accepted it.
class SerialGuard {
 public:
  explicit SerialGuard(String recordPath) : path_(std::move(recordPath)) {}
  // Empty when the run may act on `list` at `now`; else the refusal's text.
  String Check(std::string_view list, int64_t now);
  // Raises the record to the checked list's serial when that is higher. Only for a list that
  // passed every check of the run's acceptance: a list refused later must not raise it.
  void Record();

 private:
  String path_;
  std::optional<uint64_t> recorded_;
  std::optional<uint64_t> accepted_;
};

}  // namespace engine
