/*
 * Serves an update site held in memory. ListXml writes the entries as the list a client downloads,
 * and Copy finds the bytes behind one request path. Handle joins the two: a GET returns the list
 * or a single copy, and a batch POST returns several copies back to back. Copies are compressed
 * afresh for each request, so a changed entry shows in the next answer. The mutex guards only the
 * recorded batches, so entries must not change while a server thread is answering.
 */
#include "Site.h"

#include <bzlib.h>
#include <openssl/evp.h>

#include <cstring>
#include <stdexcept>

namespace testsupport {

std::string Bzip2(const std::string& plain, int level) {
  // The worst growth bzip2 allows for is one percent plus 600 bytes, so 1000 bytes get room for
  // 1610.
  unsigned length = static_cast<unsigned>(plain.size() * 1.01 + 600);
  std::string out(length, '\0');
  if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(plain.data()),
                               static_cast<unsigned>(plain.size()), level, 0, 0) != BZ_OK) {
    throw std::runtime_error("bzip2 failed");
  }
  // The call replaced the capacity in length with the number of bytes written.
  out.resize(length);
  return out;
}

std::vector<std::string> DecodeStreams(const std::string& data, std::string* rest) {
  std::vector<std::string> files;
  size_t pos = 0;
  while (pos < data.size() && data.compare(pos, 3, "BZh") == 0) {
    bz_stream bz{};
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) throw std::runtime_error("bzip2 init");
    bz.next_in = const_cast<char*>(data.data() + pos);
    bz.avail_in = static_cast<unsigned>(data.size() - pos);
    std::string plain;
    char buffer[65536];
    int result = BZ_OK;
    while (result == BZ_OK) {
      bz.next_out = buffer;
      bz.avail_out = sizeof buffer;
      result = BZ2_bzDecompress(&bz);
      plain.append(buffer, sizeof buffer - bz.avail_out);
      // A full buffer can hide pending output even when the input is used up, so only spare room
      // with no input left ends the loop.
      if (result == BZ_OK && bz.avail_in == 0 && bz.avail_out != 0) break;  // truncated
    }
    // What follows the stream is still in avail_in: with 100 bytes left and avail_in at 40, this
    // stream took 60.
    const size_t used = (data.size() - pos) - bz.avail_in;
    BZ2_bzDecompressEnd(&bz);
    // A damaged or cut stream is dropped whole, and pos stays at its start so that rest includes
    // it.
    if (result != BZ_STREAM_END) break;
    files.push_back(plain);
    pos += used;
  }
  if (rest) *rest = data.substr(pos);
  return files;
}

std::string Bunzip2(const std::string& compressed) {
  std::string rest;
  std::string out;
  for (const auto& plain : DecodeStreams(compressed, &rest)) out += plain;
  if (!rest.empty()) throw std::runtime_error("not bzip2");
  return out;
}

std::string Md5Hex(const std::string& bytes) {
  unsigned char digest[16];
  unsigned length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (unsigned char b : digest) {
    text += hex[b >> 4];
    text += hex[b & 15];
  }
  return text;
}

engine::File ListedFile(const std::string& path, const std::string& content, int64_t sizeDelta,
                        const std::string& hash, int level) {
  // The size counts compressed bytes while the digest covers the plain content; a sizeDelta of 1
  // lists one byte more than the copy has.
  return engine::File(false, false, std::string(path), hash.empty() ? Md5Hex(content) : hash,
                      static_cast<int64_t>(Bzip2(content, level).size()) + sizeDelta, 0);
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  // The 32-bit state wraps around on purpose, and its top byte is taken because the low bits of
  // such a generator repeat quickly.
  for (auto& c : out) c = static_cast<char>((seed = seed * 1664525 + 1013904223) >> 24);
  return out;
}

std::string TimestampText(double stamp) {
  uint64_t bits;
  std::memcpy(&bits, &stamp, sizeof bits);
  // Room for 16 digits and the terminator: 1.0 becomes 3ff0000000000000.
  char text[17];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(bits));
  return text;
}

namespace {

std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '"')
      out += "&quot;";
    else if (c == '<')
      out += "&lt;";
    else
      out += c;
  }
  return out;
}

std::string ToRequestPath(std::string path) {
  for (auto& c : path) {
    if (c == '\\') c = '/';
  }
  // An entry path a\b.dat is requested as a/b.dat.bz2.
  return path + ".bz2";
}

}  // namespace

std::string Site::ListXml() const {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files" +
                    (root_attributes_.empty() ? "" : " " + root_attributes_) + ">\n";
  if (!self_path_.empty()) {
    xml += "<self path=\"" + XmlEscape(self_path_) + "\" hash=\"" +
           (self_hash_.empty() ? Md5Hex(self_content_) : self_hash_) + "\" size=\"" +
           std::to_string(Bzip2(self_content_).size()) + "\" />\n";
  }
  for (const auto& e : entries_) {
    // A stated size wins, then the size of a replacement copy, then that of the compressed
    // content. The digest below ignores a replacement copy.
    const int64_t size =
        e.listedSize ? *e.listedSize
                     : static_cast<int64_t>(e.copy ? e.copy->size() : Bzip2(e.content).size());
    xml += std::string(e.critical ? "<critical" : "<normal") + " path=\"" + XmlEscape(e.path) +
           "\" size=\"" + std::to_string(size) + "\" hash=\"" +
           (e.listedHash ? *e.listedHash : Md5Hex(e.content)) + "\"" +
           (e.plainSize ? " plainsize=\"" + std::to_string(*e.plainSize) + "\"" : "") +
           " timestamp=\"" + TimestampText(e.timestamp) + "\"" + (e.once ? " once=\"once\"" : "") +
           " />\n";
  }
  return xml + "</files>\n";
}

std::optional<std::string> Site::Copy(const std::string& requestPath) const {
  if (!self_path_.empty() && requestPath == ToRequestPath(self_path_)) return Bzip2(self_content_);
  for (const auto& e : entries_) {
    // An unpublished entry is passed over, so a later one with the same path can still answer.
    if (e.published && ToRequestPath(e.path) == requestPath)
      return e.copy ? *e.copy : Bzip2(e.content);
  }
  return std::nullopt;
}

Reply Site::Handle(const Request& request) {
  Reply reply;
  // Checked before the general GET, which would look the list up as a copy and answer 404.
  if (request.method == "GET" && request.path == "/files.xml") {
    reply.body = ListXml();
    return reply;
  }
  if (request.method == "GET") {
    if (auto copy = Copy(PercentDecode(request.path.substr(1)))) {
      reply.body = *copy;
    } else {
      reply.status = 404;
      reply.body = "<html><body><h1>404 Not Found</h1></body></html>";
    }
    return reply;
  }
  if (request.method == "POST" && request.path == "/download.php" &&
      request.body.rfind("files=", 0) == 0) {
    const std::string list = Bunzip2(PercentDecode(request.body.substr(6)));
    std::vector<std::string> names;
    for (size_t start = 0;;) {
      const size_t star = list.find('*', start);
      // For the last name star is npos, and the oversized count makes substr run to the end: a*b
      // gives a and b.
      names.push_back(list.substr(start, star - start));
      if (star == std::string::npos) break;
      start = star + 1;
    }
    {
      // Server threads can get here at once. The batch is recorded before any copy is looked up,
      // so one with a missing name is kept too.
      std::lock_guard lock(mutex_);
      batches_.push_back(names);
    }
    for (const auto& name : names) {
      std::string path = name;
      for (auto& c : path) {
        if (c == '\\') c = '/';
      }
      // Names must already end in .bz2, since Copy compares them with full request paths.
      const auto copy = Copy(path);
      if (!copy) {
        // The text follows the copies gathered so far, the status is left as it was, and later
        // names are not served.
        reply.body += "Missing " + name;
        break;
      }
      reply.body += *copy;
    }
    return reply;
  }
  reply.status = 400;
  return reply;
}

std::vector<std::vector<std::string>> Site::Batches() const {
  std::lock_guard lock(mutex_);
  return batches_;
}

}  // namespace testsupport
