/*
 * Tests a published site over HTTP the way a launcher would use it and prints each finding to
 * stdout. CheckSite checks its arguments, then fetches the list; without a readable list nothing
 * else can be judged and the check ends there. The list's exact bytes go on to the signature check
 * and its parsed entries to the copy, batch and patch checks. Every request goes through Fetch,
 * which caps a reply by a launcher's own bound, so an oversized reply becomes a finding instead of
 * filling memory. Findings meet in one Checker, whose fault count decides the exit code.
 */
#include "SiteCheck.h"

#include <bzlib.h>
#include <curl/curl.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "Md5.h"
#include "Names.h"
#include "PatchList.h"
#include "PreviousList.h"
#include "Publish.h"
#include "Support.h"
#include "engine/DownloaderThread.h"
#include "engine/EntryWriter.h"
#include "engine/Fetcher.h"
#include "engine/FileList.h"
#include "engine/ListFreshness.h"
#include "engine/ListSignature.h"
#include "engine/Patches.h"
#include "engine/Transfer.h"
#include "platform/Text.h"

namespace publisher {

namespace {

constexpr long kConnectSeconds = 10;    // a server that does not answer by then is not there
constexpr long kTransferSeconds = 120;  // one request of the check, the batch included
constexpr size_t kBatchEntries = 3;     // copies asked for in the batch request
constexpr size_t kReplyShown = 200;     // bytes of an unexpected reply quoted in a message

// What a launcher reads of a reply at most, and what that bound is, for the fault's text.
struct Bound {
  uint64_t bytes;
  std::string what;
};

// When error is empty, a reply of some HTTP status arrived and status is valid. When it is set,
// status is still 0 and body may hold the part received before the failure, so callers look at
// error first.
struct Reply {
  std::string error;         // the transfer's own failure (no connection, time-out, a bound, ...)
  bool unreachable = false;  // no connection was made
  long status = 0;
  std::string body;
};

// One object serves both libcurl callbacks of a transfer. The two flags tell Fetch which bound
// stopped it, because libcurl reports either stop merely as a failed write.
struct Sink {
  std::string& body;
  uint64_t limit;
  bool beyond = false;
  size_t headerBytes = 0;
  bool headersBeyond = false;
};

// The reply's headers together: libcurl's own bound on one header, which a launcher meets too.
constexpr size_t kMaxHeaderBytes = CURL_MAX_HTTP_HEADER;

size_t CountHeader(char*, size_t size, size_t count, void* target) {
  Sink& sink = *static_cast<Sink*>(target);
  // The sum runs over all header lines of the transfer, since libcurl hands them over one at a
  // time and limits each line by itself.
  sink.headerBytes += size * count;
  if (sink.headerBytes > kMaxHeaderBytes) {
    sink.headersBeyond = true;
    return 0;  // stops the transfer
  }
  return size * count;
}

size_t Collect(char* data, size_t size, size_t count, void* target) {
  Sink& sink = *static_cast<Sink*>(target);
  // The test comes before the append, so body never grows past the limit. With a limit of 100 and
  // 90 bytes held, a piece of 10 is taken, while a piece of 20 stops the transfer and leaves the
  // 90 as they are.
  if (sink.body.size() + size * count > sink.limit) {
    sink.beyond = true;
    return 0;  // stops the transfer
  }
  sink.body.append(data, size * count);
  return size * count;
}

// A launcher's bound on the compressed bytes of a copy (or patch) the list gives `size` for.
Bound CopyBound(int64_t size) {
  // Only Size is filled in, because the margin on top of it belongs to the engine: asking
  // StreamBound keeps this check and the launcher at the same figure.
  engine::File file;
  file.Size = size;
  return {engine::StreamBound(file), "the listed size and the launcher's margin"};
}

// Reads `url` (POSTing `postBody` when given) up to `bound`: a reply announced or sent beyond it
// stops the transfer and is a failure that names the bound.
Reply Fetch(const std::string& url, const Bound& bound, const std::string* postBody = nullptr) {
  Reply reply;
  // The sink holds a reference to reply.body, so the bytes land directly in the result. It has to
  // outlive curl_easy_perform, which it does as a local of this function.
  Sink sink{reply.body, bound.bytes};
  engine::CurlHandle handle(curl_easy_init());
  if (!handle) {
    reply.error = "libcurl set-up failed";
    return reply;
  }
  char error[CURL_ERROR_SIZE] = "";
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, CountHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);
  // This refuses a reply whose announced length is too large before its body is read. A chunked
  // reply announces no length, so Collect has to count the bytes as well.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(bound.bytes));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, kTransferSeconds);
  // Keeps libcurl from using signals for its time-outs, which would act on the whole process.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (postBody) {
    // libcurl keeps this pointer without copying the text, so the caller's string must stay
    // unchanged until the transfer is done. The explicit size spares libcurl from looking for a
    // terminating zero.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, postBody->c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody->size()));
  }
  const CURLcode result = curl_easy_perform(h);
  // libcurl answers a single header line beyond its bound with "out of memory" before the header
  // callback sees it.
  if (sink.headersBeyond || (result == CURLE_OUT_OF_MEMORY && sink.body.empty())) {
    reply.error = "the reply's headers go beyond " + std::to_string(kMaxHeaderBytes) +
                  " bytes, where libcurl and so a launcher stop reading";
    return reply;
  }
  // Both bounds are looked at before the general result, because a callback that stops the
  // transfer also makes result an error, and its plain write-failure text would hide the real
  // reason. FILESIZE_EXCEEDED is the announced length, beyond the counted one.
  if (sink.beyond || result == CURLE_FILESIZE_EXCEEDED) {
    reply.error = "the reply goes beyond " + std::to_string(bound.bytes) + " bytes (" + bound.what +
                  "), where a launcher stops reading";
    return reply;
  }
  if (result != CURLE_OK) {
    // libcurl fills the buffer only when it has details to give. If it is still empty, the general
    // text for the code is used.
    reply.error = *error ? error : curl_easy_strerror(result);
    reply.unreachable = result == CURLE_COULDNT_RESOLVE_HOST ||
                        result == CURLE_COULDNT_RESOLVE_PROXY || result == CURLE_COULDNT_CONNECT;
    return reply;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

// The start of an unexpected reply, readable in one line.
std::string Quote(const std::string& body) {
  std::string text = body.substr(0, kReplyShown);
  std::replace(text.begin(), text.end(), '\n', ' ');
  // The dots appear only when something was cut: a body of exactly 200 bytes is quoted whole, one
  // of 201 ends in dots.
  return "\"" + Printable(text) + (body.size() > kReplyShown ? "...\"" : "\"");
}

enum class Decoded {
  Whole,     // one complete stream
  NotOne,    // the bytes there are not one complete stream
  TooLarge,  // the stream decodes to more than its entry's plain size
};

// Decodes the bzip2 stream that starts at `pos` into `digest`, moving `pos` past it. Decoding
// stops where a launcher's would: beyond the plain size the list gives.
Decoded DecodeStream(const std::string& data, size_t& pos, const PreviousEntry& entry,
                     Digest& digest) {
  engine::File file;
  // A list entry may lack a plain size. The -1 passes that on to PlainBound, which settles the
  // limit for such an entry.
  file.PlainSize = entry.plainSize.value_or(-1);
  const uint64_t plainBound = engine::PlainBound(file);
  bz_stream bz{};
  if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) throw std::runtime_error("bzip2 set-up failed");
  // Made only after the set-up succeeded, so that each return below, early ones included, releases
  // the decoder's memory exactly once.
  std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&bz, BZ2_bzDecompressEnd);
  bz.next_in = const_cast<char*>(data.data() + pos);
  bz.avail_in = static_cast<unsigned>(data.size() - pos);
  Md5 md5;
  uint64_t plainBytes = 0;
  char buffer[65536];
  for (;;) {
    bz.next_out = buffer;
    bz.avail_out = sizeof buffer;
    const int result = BZ2_bzDecompress(&bz);
    // What the decoder wrote is the buffer less the room it left: with 5536 of 65536 bytes still
    // free, it produced 60000.
    const size_t produced = sizeof buffer - bz.avail_out;
    plainBytes += produced;
    // Tested after each buffer and ahead of the end-of-stream test, so a stream that crosses the
    // bound in its last piece is still TooLarge. At most one buffer beyond the bound is ever
    // decoded.
    if (plainBytes > plainBound) return Decoded::TooLarge;
    md5.Update(buffer, produced);
    if (result == BZ_STREAM_END) {
      // The input the decoder left over belongs to whatever follows. With 1000 bytes of data and
      // 300 unread, pos becomes 700, where the next stream of a batch reply begins. On the other
      // two results pos and digest stay untouched.
      pos = data.size() - bz.avail_in;
      digest = md5.Final();
      return Decoded::Whole;
    }
    // No input left while the buffer still has room means the stream was cut short; without this
    // test the loop would never end. A full buffer is different: the decoder may hold more output,
    // so the loop goes round again. An empty remainder also ends here.
    if (result != BZ_OK || (bz.avail_in == 0 && bz.avail_out != 0)) return Decoded::NotOne;
  }
}

std::string TooLargeText(const std::string& path, const PreviousEntry& entry) {
  return "\"" + Printable(path) + "\" decodes to more than " +
         std::to_string(entry.plainSize.value_or(0)) +
         " bytes, the plain size the list gives, where a launcher stops: a copy of another "
         "publish, or one made to exhaust the client";
}

// Only Fault counts towards the exit code; Ok and Note just print. The checks share one Checker by
// reference, so a fault in one does not by itself keep the later ones from running.
class Checker {
 public:
  explicit Checker(std::string base) : base_(std::move(base)) {}

  void Ok(const std::string& text) { std::printf("ok: %s\n", text.c_str()); }
  void Note(const std::string& text) { std::printf("note: %s\n", text.c_str()); }
  void Fault(const std::string& text) {
    std::printf("FAULT: %s\n", text.c_str());
    ++faults_;
  }
  int Faults() const { return faults_; }
  const std::string& Base() const { return base_; }

  // Says what a failed GET of a static file means; false when the reply is not a 200.
  bool StaticReplyOk(const Reply& r, const std::string& url, const std::string& what) {
    // Has to come before the status tests: after a failed transfer the status is 0 and would be
    // reported as a meaningless HTTP 0.
    if (!r.error.empty()) {
      Fault("cannot fetch " + url + ": " + r.error +
            (r.unreachable ? " (is the web server running, and is the address right?)" : ""));
      return false;
    }
    if (r.status == 200) return true;
    if (r.status == 404) {
      Fault(what + " is not there: HTTP 404 for " + url +
            " (the web server's root is not the site folder, or the site was published or "
            "uploaded elsewhere)");
    } else if (r.status == 403) {
      Fault("the web server may not read " + what + ": HTTP 403 for " + url +
            " (the site's folders must be readable by the web server's user, 755, and its "
            "files 644; or a rule of the web server forbids them)");
    } else {
      Fault("HTTP " + std::to_string(r.status) + " for " + url + ": " + Quote(r.body));
    }
    return false;
  }

 private:
  std::string base_;
  int faults_ = 0;
};

std::optional<PreviousList> CheckList(Checker& c, std::string& bytes) {
  const std::string url = c.Base() + kListName;
  const Reply r = Fetch(url, {engine::kMaxListBytes, "the launcher's bound on a list"});
  if (!c.StaticReplyOk(r, url, "the list")) return std::nullopt;
  // Kept exactly as received, because the signature covers bytes and not parsed entries. It is set
  // before parsing so that the handler below can quote it.
  bytes = r.body;
  try {
    PreviousList list = ParseList(bytes, url);
    c.Ok(url + ": " + std::to_string(list.entries.size()) + " files" +
         (list.self ? ", the launcher \"" + Printable(list.self->name) + "\"" : ", no launcher") +
         (list.publisher.empty() ? "" : ", written by publish " + Printable(list.publisher)));
    return list;
  } catch (const Refusal& e) {
    c.Fault(std::string(e.what()) + ": what the web server sends is not the published list? " +
            Quote(bytes));
    return std::nullopt;
  }
}

// A signed list past its expiry is refused by every launcher that carries the key.
void CheckFreshness(Checker& c, const std::string& list) {
  engine::ListFreshness freshness;
  platform::String problem;
  // A list whose serial or expiry cannot be read is a fault of its own, and there is then nothing
  // to compare with the clock.
  if (!engine::ReadListFreshness(list, freshness, problem)) return c.Fault(problem);
  const int64_t now = engine::UtcNow();
  if (const platform::String stale = engine::FreshnessProblem(freshness, std::nullopt, now);
      !stale.empty()) {
    return c.Fault(stale + " (publish --refresh SITE_DIR signs it again with a new expiry)");
  }
  if (freshness.serial) {
    c.Ok("the list's serial is " + std::to_string(*freshness.serial) +
         (freshness.expires ? ", it expires at " + engine::UtcTimeText(*freshness.expires)
                            : std::string(", without an expiry")));
  }
}

void CheckSignature(Checker& c, const std::string& list, const std::optional<std::string>& key) {
  const std::string url = c.Base() + engine::kListSignatureName;
  const Reply r = Fetch(url, {engine::kMaxSignatureBytes, "the launcher's bound on a signature"});
  // Handled ahead of StaticReplyOk, which would turn a 404 into a fault. A site may be unsigned on
  // purpose, so a missing signature is a fault only when the operator gave a key to check it with.
  if (r.error.empty() && r.status == 404) {
    if (key) {
      c.Fault("the list is not signed (HTTP 404 for " + url +
              "): every launcher that carries the list key refuses the site (publish --sign KEY)");
    } else {
      c.Note("the list is not signed");
    }
    return;
  }
  if (!c.StaticReplyOk(r, url, "the list's signature")) return;
  // Without a key only the presence of a signature can be reported. Neither its validity nor the
  // list's expiry is then checked.
  if (!key) {
    c.Ok(url + ": " + std::to_string(r.body.size()) +
         " bytes (give --list-key PUB.pem to verify it)");
    return;
  }
  platform::String problem;
  if (engine::VerifyListSignature(list, r.body, *key, &problem)) {
    c.Ok(url + ": the list's signature verifies with the list key");
    // Reached only after the signature verified, since a serial and expiry mean something only in
    // a list known to come from the key's holder.
    CheckFreshness(c, list);
  } else {
    c.Fault(url + ": " + problem +
            " (signed with another key, or a cache serves a list and a signature of different "
            "publishes)");
  }
}

// The entries with the smallest copies, which cost the check least.
std::vector<std::pair<std::string, PreviousEntry>> SmallestEntries(const PreviousList& list,
                                                                   size_t count) {
  std::vector<std::pair<std::string, PreviousEntry>> entries(list.entries.begin(),
                                                             list.entries.end());
  // The sort is stable, so entries of equal size keep the list's order and repeated runs on one
  // list pick the same copies. With sizes 5, 9, 7, 2 and a count of 3, the result is 2, 5, 7.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.second.size < b.second.size; });
  if (entries.size() > count) entries.resize(count);
  // Even a smallest copy can be over the limit for a batch, so the result may hold fewer entries
  // than asked for, or none; CheckSite handles the empty case.
  std::erase_if(entries, [](const auto& e) { return e.second.size > engine::SingleFileLimit; });
  return entries;
}

// Compares a decoded copy with its entry; the fault names where the copy came from.
void CheckCopy(Checker& c, const std::string& path, const PreviousEntry& entry,
               const Digest& digest, const std::string& how) {
  // Both digests are of the decoded file, not of the bzip2 bytes, so this says whether the player
  // would end up with the right content.
  if (digest == entry.hash) {
    c.Ok(how + ": \"" + Printable(path) + "\" matches the list");
  } else {
    c.Fault(how + ": \"" + Printable(path) +
            "\" does not match the list (its digest differs): the site holds a copy of another "
            "publish, or a cache or CDN serves an old copy");
  }
}

void CheckOneCopy(Checker& c, const std::string& path, const PreviousEntry& entry) {
  const std::string url = engine::EntryAddress(
      std::string(c.Base()), platform::ValidUtf8(std::string_view(path.data(), path.size())));
  const Reply r = Fetch(url, CopyBound(entry.size));
  if (!c.StaticReplyOk(r, url, "a copy the list names")) return;
  size_t pos = 0;
  Digest digest{};
  const Decoded decoded = DecodeStream(r.body, pos, entry, digest);
  if (decoded == Decoded::TooLarge) {
    c.Fault("GET " + url + ": " + TooLargeText(path, entry));
    return;
  }
  // A static file must be one stream and nothing more. Comparing pos with the body's size catches
  // bytes after a complete stream, which the decoder alone would accept.
  if (decoded == Decoded::NotOne || pos != r.body.size()) {
    c.Fault("GET " + url +
            " is not one bzip2 stream: the web server changes .bz2 files (on-the-fly "
            "compression?) or sends a page instead: " +
            Quote(r.body));
    return;
  }
  CheckCopy(c, path, entry, digest, "GET");
}

void CheckBatch(Checker& c, const std::vector<std::pair<std::string, PreviousEntry>>& entries) {
  std::string names;
  Bound bound{0, "the listed sizes and the launcher's margin"};
  // Builds the request and its bound together. Paths "data/a.txt" and "b.txt" become "data\a.txt"
  // and "b.txt", each with the copy suffix and joined by "*". The bound is the sum of the single
  // bounds, because the reply carries all copies in one body.
  for (const auto& [path, entry] : entries) {
    std::string listPath = path;
    std::replace(listPath.begin(), listPath.end(), '/', '\\');
    names += (names.empty() ? "" : "*") + listPath + kCopySuffix;
    bound.bytes += CopyBound(entry.size).bytes;
  }
  const std::string body = engine::BatchRequestBody(names);
  const std::string url = c.Base() + "download.php";
  const Reply r = Fetch(url, bound, &body);
  if (!r.error.empty()) {
    c.Fault("cannot POST to " + url + ": " + r.error);
    return;
  }
  // Used only for searching, so that PHP's messages match in any letter case; quotes still come
  // from the reply as sent. The unsigned char matters because tolower is undefined for negative
  // values.
  const std::string lower = [&] {
    std::string t = r.body;
    std::transform(t.begin(), t.end(), t.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    return t;
  }();
  if (r.status == 404 || r.status == 403 || r.status == 405) {
    c.Fault("download.php is not reached: HTTP " + std::to_string(r.status) + " for POST " + url +
            " (put download.php into the site folder and let the web server pass POST requests "
            "for /download.php to PHP)");
    return;
  }
  // PHP without its bz2 extension fails at the first bzip2 call: an empty 500 where errors are
  // not displayed, PHP's error text where they are.
  const bool bz2Missing =
      lower.find("undefined function bz") != std::string::npos ||
      (r.status == 500 && (r.body.empty() || lower.find("bz2") != std::string::npos));
  // Comes before the general PHP error below, because an undefined function is reported by PHP as
  // a fatal error too, and the more helpful hint would be lost.
  if (bz2Missing) {
    c.Fault("download.php fails (HTTP " + std::to_string(r.status) +
            (r.body.empty() ? ", empty reply" : "") +
            "): PHP's bz2 extension is missing (apt-get install php-bz2, then restart PHP-FPM)" +
            (r.body.empty() ? "" : ": " + Quote(r.body)));
    return;
  }
  // Searched for whatever the status is, since PHP can send its error text with a 200 when it
  // displays errors.
  if (lower.find("fatal error") != std::string::npos) {
    c.Fault("download.php fails with a PHP error (HTTP " + std::to_string(r.status) +
            "): " + Quote(r.body));
    return;
  }
  // An rfind that may start only at position 0 is a test for a prefix. Unexecuted source usually
  // arrives with a 200, so the status test below would let it through to the decoder and a vaguer
  // fault.
  if (r.body.rfind("<?php", 0) == 0) {
    c.Fault("POST " + url +
            " returns download.php's source: the web server sends it as a file instead of "
            "running it with PHP");
    return;
  }
  if (r.status != 200) {
    c.Fault("download.php answers HTTP " + std::to_string(r.status) + ": " + Quote(r.body));
    return;
  }
  // The reply is the copies back to back in the order of the request, with no lengths between
  // them. Only decoding one finds the start of the next: streams of 700 and 300 bytes move pos
  // from 0 to 700 to 1000.
  size_t pos = 0;
  for (const auto& [path, entry] : entries) {
    Digest digest{};
    // The message stands where a stream was due, so it is looked for at pos, not only at the start
    // of the reply. Copies ahead of it have been checked by then.
    if (r.body.compare(pos, 8, "Missing ") == 0) {
      c.Fault("download.php cannot find \"" + Printable(path) +
              "\" in its site folder: " + Quote(r.body.substr(pos)) +
              " (is DUSK_SITE_DIR, or the folder download.php stands in, the published site?)");
      return;
    }
    const Decoded decoded = DecodeStream(r.body, pos, entry, digest);
    if (decoded == Decoded::TooLarge) {
      c.Fault("download.php: " + TooLargeText(path, entry));
      return;
    }
    // Ends the check, because without a complete stream the start of the next copy is unknown. A
    // mere digest mismatch in CheckCopy lets the loop go on, as pos has already moved.
    if (decoded == Decoded::NotOne) {
      c.Fault("download.php's reply is not the copies asked for (at \"" + Printable(path) +
              "\"): " + Quote(r.body.substr(pos)));
      return;
    }
    CheckCopy(c, path, entry, digest, "download.php");
  }
}

// The patch list, when the site offers one: it is a patch list, verifies with the list key, leads
// only to versions the list names, and its smallest patch is served whole.
void CheckPatches(Checker& c, const PreviousList& list, const std::optional<std::string>& key) {
  const std::string url = c.Base() + kPatchListName;
  const Reply r = Fetch(url, {engine::kMaxPatchListBytes, "the launcher's bound on a patch list"});
  // Patches are optional, so their absence is a note even when a key was given, unlike a missing
  // list signature.
  if (r.error.empty() && r.status == 404) {
    c.Note("the site offers no patches (HTTP 404 for " + url + ")");
    return;
  }
  if (!c.StaticReplyOk(r, url, "the patch list")) return;
  const std::optional<std::vector<PatchEntry>> patches = ParsePatchList(r.body);
  if (!patches) {
    c.Fault(url + " is not a patch list, so launchers use no patches: " + Quote(r.body));
    return;
  }
  // A fault with the patch list's signature does not end the function: the entries and the
  // smallest patch are still checked, so one run shows all that can be found.
  if (key) {
    const std::string signatureUrl = c.Base() + kPatchListSignatureName;
    const Reply signature =
        Fetch(signatureUrl, {engine::kMaxSignatureBytes, "the launcher's bound on a signature"});
    platform::String problem;
    if (signature.error.empty() && signature.status == 404) {
      c.Fault("the patch list is not signed (HTTP 404 for " + signatureUrl +
              "): launchers that carry the list key use no patches");
    } else if (c.StaticReplyOk(signature, signatureUrl, "the patch list's signature")) {
      if (engine::VerifyListSignature(r.body, signature.body, *key, &problem)) {
        c.Ok(signatureUrl + ": the patch list's signature verifies with the list key");
      } else {
        c.Fault(signatureUrl + ": " + problem +
                " (launchers that carry the list key use no patches; a cache serves a patch "
                "list and a signature of different publishes?)");
      }
    }
  }
  size_t stale = 0;
  const PatchEntry* smallest = nullptr;
  for (const PatchEntry& p : *patches) {
    // A patch is useful only if it ends at the version the list names now. If the list gives a
    // file digest B, a patch from A to B counts, while one from A to an earlier C is stale. The
    // smallest is chosen among the useful ones alone, and the first wins a tie.
    const auto entry = list.entries.find(p.path);
    if (entry == list.entries.end() || entry->second.hash != p.to) {
      ++stale;
    } else if (!smallest || p.size < smallest->size) {
      smallest = &p;
    }
  }
  if (stale > 0) {
    c.Fault(std::to_string(stale) + " of the " + std::to_string(patches->size()) + " patches in " +
            url +
            " lead to versions the list does not name (launchers ignore them; a cache serves an "
            "older patch list?)");
  } else {
    c.Ok(url + ": " + std::to_string(patches->size()) +
         (patches->size() == 1 ? " patch" : " patches"));
  }
  // Null when the patch list is empty or each of its patches is stale; there is then no patch
  // worth fetching.
  if (!smallest) return;
  const std::string patchUrl = c.Base() + PatchFileRel(smallest->to, smallest->from);
  const Reply patch = Fetch(patchUrl, CopyBound(smallest->size));
  // Reads the size stated in the zstd frame header without decompressing anything. Data that is no
  // zstd frame, or a frame that states no size, yields a special value near the top of the 64-bit
  // range, which matches no real plain size.
  if (!c.StaticReplyOk(patch, patchUrl, "a patch the patch list names")) return;
  const unsigned long long produces =
      ZSTD_getFrameContentSize(patch.body.data(), patch.body.size());
  // Both sizes must agree: the first shows that the file arrived uncut, the second that it makes a
  // file of the listed length. The patch is not applied, so its content is not compared with a
  // digest.
  if (static_cast<int64_t>(patch.body.size()) != smallest->size ||
      produces != static_cast<unsigned long long>(smallest->plainSize)) {
    c.Fault("GET " + patchUrl +
            " is not the patch the patch list names (its size or the size it produces differs): "
            "the site holds a patch of another publish, or the web server changes the file");
  } else {
    c.Ok("GET: the patch of \"" + Printable(smallest->path) + "\" is served whole");
  }
}

}  // namespace

// Returns kBadArgument before any request is made when the address or key file is unusable,
// kRefused when at least one fault was counted, and kPublished otherwise. Notes alone leave the
// result at kPublished.
int CheckSite(const std::string& url, const std::optional<std::string>& listKeyPem) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    std::fprintf(stderr, "publish: --check needs an http:// or https:// address, not %s\n",
                 url.c_str());
    return kBadArgument;
  }
  // Stays empty when no key file was given, which the signature checks read as "report, do not
  // verify". It never reaches them holding an empty string, as that is refused below.
  std::optional<std::string> key;
  if (listKeyPem) {
    std::ifstream in(*listKeyPem, std::ios::binary);
    const std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    platform::String problem;
    key = engine::ListPublicKeyFromPem(pem, &problem);
    // The iterators read the stream's buffer directly and leave the stream's state alone, so
    // reaching the end of the file does not make this true. A failed stream means the file could
    // not be opened; an empty key means its text was not a usable key.
    if (!in || key->empty()) {
      std::fprintf(stderr, "publish: --list-key %s: %s\n", listKeyPem->c_str(),
                   in ? problem.c_str() : "cannot be read");
      return kBadArgument;
    }
  }
  std::string base = url;
  // Every address is made by plain joining, so the slash has to be there: "/site" and
  // "download.php" would otherwise give "/sitedownload.php".
  if (!base.ends_with("/")) {
    std::printf(
        "note: a launcher's server address ends in \"/\"; checking %s/ (brandsmith --server "
        "needs it so)\n",
        url.c_str());
    base += "/";
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  Checker c(base);
  std::string bytes;
  const std::optional<PreviousList> list = CheckList(c, bytes);
  if (list) {
    CheckSignature(c, bytes, key);
    const auto smallest = SmallestEntries(*list, kBatchEntries);
    if (smallest.empty()) {
      c.Note(
          "the list names no copy small enough for a batch; copies and download.php were not "
          "tried");
    } else {
      // The same smallest copy is fetched alone and again in the batch. If only one way fails, the
      // fault lies with static files or with PHP, not with the copy.
      CheckOneCopy(c, smallest.front().first, smallest.front().second);
      CheckBatch(c, smallest);
    }
    CheckPatches(c, *list, key);
  }
  if (c.Faults() == 0) {
    std::printf("the site at %s works as a launcher uses it\n", base.c_str());
    return kPublished;
  }
  std::printf("%d fault%s found at %s\n", c.Faults(), c.Faults() == 1 ? "" : "s", base.c_str());
  return kRefused;
}

}  // namespace publisher
