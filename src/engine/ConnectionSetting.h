// The operator's setting for how many requests an update run keeps in flight, as the run takes it.
#pragma once

#include "engine/DownloadSettings.h"

namespace engine {

// The fewest requests a run keeps in flight: one after the other.
constexpr int kMinConnections = 1;

// Whether an operator may set `connections`: kMinConnections to kMaxConnections.
constexpr bool IsAllowedConnections(int connections) {
  return connections >= kMinConnections && connections <= kMaxConnections;
}

// DownloadSettings::Connections for the launcher's setting: the setting when it is allowed;
// kMaxConnections for 0 (not set) and for a number this build does not allow.
constexpr int ConnectionsFromSetting(int setting) {
  return IsAllowedConnections(setting) ? setting : kMaxConnections;
}

}  // namespace engine
