// publish --check: a served site tried as a launcher uses it, with what is wrong said plainly.
#pragma once

#include <optional>
#include <string>

namespace publisher {

// Fetches the list (and its signature) from the site at `url`, one copy by GET and one batch
// through download.php, and checks each against the list; with `listKeyPem` (a file) the
// signature is verified with the launchers' public key. Prints one line per step on stdout and
// returns kPublished when the site works, kRefused when it has a fault, kBadArgument when the
// address or the key cannot be used.
int CheckSite(const std::string& url, const std::optional<std::string>& listKeyPem);

}  // namespace publisher
