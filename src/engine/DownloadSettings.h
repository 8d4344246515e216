// What a front end hands to an update run.
#pragma once

#include <functional>
#include <string>

#include "engine/FileList.h"
#include "engine/HeldDownload.h"
#include "platform/String.h"

namespace platform {
class TStringList;
}  // namespace platform

namespace engine {

using platform::String;

// A connection that cannot be made in this time fails.
constexpr long kConnectTimeoutSeconds = 30;
// A transfer that receives less than kMinimumBytesPerSecond for kStallSeconds in a row fails.
// A minute is long enough to ride out a slow line's pauses, and a line that stays under 1 KB/s for
// that long is a trickle rather than a link: a dial-up modem still carries about 5 KB/s.
constexpr long kStallSeconds = 60;
constexpr long kMinimumBytesPerSecond = 1000;
// The file list's request (and its signature's) may take this long at most: the largest list the
// launcher accepts at 8 KiB/s, 2 h 16 min. A list of 100,000 entries (12.4 MB) still arrives
// within it at 1.6 KB/s; a server that keeps a trickle above the minimum rate is cut off there.
constexpr long kListDeadlineBytesPerSecond = 8192;
constexpr long kListDeadlineSeconds =
    static_cast<long>(kMaxListBytes / kListDeadlineBytesPerSecond);

// How many requests a fetch keeps in flight unless the settings say fewer: enough to fill a
// distant player's line, few enough to be fair to a server shared by many players.
constexpr int kMaxConnections = 6;

struct DownloadSettings {
  String ServerAddress;  // ends with "/"
  String GamePath;       // relative to the launcher's folder
  bool FullCheck = false;
  // The status texts, read while the run lasts.
  const platform::TStringList* Catalog = nullptr;
  // The total bar's maximum as the front end shows it when the run starts: the list's size text
  // names it until the list's length is known.
  int64_t ShownTotalMax = 0;
  bool SkipPeerCheck = false;
  bool SkipHostCheck = false;
  // Public key (hexadecimal) the file list must be signed with; empty: lists are not signed.
  String ListPublicKey;
  // The game folder (the launcher's own), with a trailing "/": the list's paths, the parts folder
  // and the stamp are beneath it. The run depends on no other folder, the working one included.
  std::string GameFolder;
  // How long a transfer may stay under the minimum rate before it fails.
  long StallSeconds = kStallSeconds;
  // How long the list's request may take in all.
  long ListDeadlineSeconds = kListDeadlineSeconds;
  // How many requests a fetch keeps in flight at most, each on a connection of its own (or as a
  // stream of one multiplexed connection); 1 fetches one request after the other.
  int Connections = kMaxConnections;
  // How many compressed bytes of large files that broke off are kept for the next run, in all.
  uint64_t HeldLimit = kMaxHeldBytes;
  // Ends the process after a failed fetch (the window's close command); exit code 0 when empty.
  std::function<void()> CloseApplication;
  // Ends the application once a self-replacement has been started; exit code 0 when empty.
  std::function<void()> EndApplication;
  // Told, on the run's thread, of every transfer that failed or that the server answered with an
  // HTTP error status: its address, and "HTTP <status>" or the transfer's own error. The console
  // prints it beside the message boxes; the window keeps to its boxes.
  std::function<void(const std::string& address, const String& problem)> TransferProblem;
};

}  // namespace engine
