#include "Publish.h"

#include <bzlib.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "Glob.h"
#include "ListWriter.h"
#include "engine/FileList.h"
#include "platform/MemoryStream.h"
#include "platform/MessageBox.h"

namespace publisher {

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunkBytes = 1 << 20;  // read and write unit of hashing and compression
constexpr int kBlockSize = 9;            // bzip2 block size (900 kB)
const char kListName[] = "files.xml";
const char kCopySuffix[] = ".bz2";

// A refusal or failure with the message the user sees; nothing in the site has changed.
class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string SystemError(int error) {
  return std::strerror(error);
}

// ---------------------------------------------------------------------------------------------
// Names

// Decodes one UTF-8 character at s[i]; returns its length, or 0 when the bytes are not UTF-8.
size_t DecodeUtf8(std::string_view s, size_t i, uint32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n = 0;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    const size_t n = DecodeUtf8(text, i, cp);
    if (n == 0 || cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[i]));
      out += hex;
      i += n == 0 ? 1 : n;
      if (n > 1) {  // a C1 control: show all of its bytes
        out.resize(out.size() - 4);
        for (size_t k = i - n; k < i; ++k) {
          std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[k]));
          out += hex;
        }
      }
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string PathProblem(std::string_view rel) {
  for (size_t i = 0; i < rel.size();) {
    uint32_t cp = 0;
    const size_t n = DecodeUtf8(rel, i, cp);
    if (n == 0) return "the name is not valid UTF-8, which the file list requires";
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) {
      return "the name holds a control character, which a client cannot request";
    }
    if (cp == '*') return "the name holds \"*\", the separator of batch requests";
    if (cp == '\\') return "the name holds \"\\\", the folder separator of the file list";
    if (cp == ':') return "the name holds \":\", which the launcher's list reader refuses";
    i += n;
  }
  if (rel.size() + std::strlen(kCopySuffix) > kMaxRequestNameBytes) {
    return "the path is " + std::to_string(rel.size()) + " bytes long in UTF-8; with \".bz2\" it " +
           "exceeds the " + std::to_string(kMaxRequestNameBytes) + " bytes a client can request";
  }
  return {};
}

namespace {

[[noreturn]] void RefuseName(std::string_view rel, const std::string& reason) {
  throw Refusal("refused \"" + Printable(rel) + "\": " + reason);
}

// ---------------------------------------------------------------------------------------------
// The game folder

struct Source {
  std::string rel;  // relative path, "/" separators
  fs::path abs;
  uint64_t size = 0;
};

bool IsInside(const fs::path& canonical, const fs::path& root) {
  const std::string c = canonical.string();
  const std::string r = root.string();
  return c == r || (c.size() > r.size() && c.compare(0, r.size(), r) == 0 &&
                    (r.back() == '/' || c[r.size()] == '/'));
}

class Scanner {
 public:
  explicit Scanner(fs::path root) : root_(std::move(root)) {}

  std::vector<Source> Scan() {
    struct stat st {};
    if (::stat(root_.c_str(), &st) != 0) throw Refusal("cannot read GAME_DIR " + root_.string());
    ancestors_.push_back({st.st_dev, st.st_ino});
    Walk(root_, "");
    std::sort(sources_.begin(), sources_.end(),
              [](const Source& a, const Source& b) { return a.rel < b.rel; });
    return std::move(sources_);
  }

 private:
  void Walk(const fs::path& dir, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    if (ec) {
      throw Refusal("cannot read the folder \"" + Printable(prefix.empty() ? "." : prefix) +
                    "\" of GAME_DIR: " + ec.message());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string rel = prefix.empty() ? name : prefix + "/" + name;
      const fs::path abs = dir / name;
      if (const std::string problem = PathProblem(rel); !problem.empty()) RefuseName(rel, problem);

      struct stat st {};
      if (::lstat(abs.c_str(), &st) != 0) RefuseName(rel, "cannot be read: " + SystemError(errno));
      if (S_ISLNK(st.st_mode)) {
        const fs::path target = fs::canonical(abs, ec);
        if (ec) RefuseName(rel, "a symbolic link that leads nowhere (" + ec.message() + ")");
        if (!IsInside(target, root_)) {
          RefuseName(
              rel, "a symbolic link that leads outside GAME_DIR, to " + Printable(target.string()));
        }
        if (::stat(abs.c_str(), &st) != 0) {
          RefuseName(rel, "cannot be read: " + SystemError(errno));
        }
      }
      if (S_ISDIR(st.st_mode)) {
        const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
        if (std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end()) {
          RefuseName(rel, "a symbolic link that leads back into a folder that holds it (a loop)");
        }
        ancestors_.push_back(id);
        Walk(abs, rel);
        ancestors_.pop_back();
      } else if (S_ISREG(st.st_mode)) {
        sources_.push_back({rel, abs, static_cast<uint64_t>(st.st_size)});
      } else {
        RefuseName(rel, "neither a regular file nor a folder");
      }
    }
  }

  fs::path root_;
  std::vector<std::pair<dev_t, ino_t>> ancestors_;
  std::vector<Source> sources_;
};

// ---------------------------------------------------------------------------------------------
// The previous list

struct PreviousEntry {
  Digest hash{};
  int64_t size = 0;
  double timestamp = 0;
};

struct Previous {
  std::map<std::string, PreviousEntry> entries;  // by relative path with "/" separators
  std::optional<ListSelf> self;
  double newest = 0;  // the greatest timestamp the site has issued
};

double TimestampFromBits(const char* text) {
  uint64_t bits = 0;
  size_t digits = 0;
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0 || ++digits > 16) return 0;
    bits = (bits << 4) | static_cast<uint64_t>(v);
  }
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return std::isfinite(value) ? value : 0;
}

std::string ToSlashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Reads the site's current "files.xml" with the engine's own reader.
Previous ReadPrevious(const fs::path& site) {
  Previous previous;
  const fs::path listPath = site / kListName;
  std::error_code ec;
  if (!fs::exists(listPath, ec)) return previous;

  std::ifstream in(listPath, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.good() && !in.eof()) throw Refusal("cannot read the previous list " + listPath.string());

  platform::TMemoryStream body;
  body.Write(bytes.data(), bytes.size());
  engine::FileSet files;
  engine::File self;
  std::vector<std::string> reports;
  auto previousHandler = platform::SetMessageBoxHandler([&reports](const platform::String& text,
                                                                   const platform::String& caption,
                                                                   platform::MessageIcon) {
    reports.push_back((caption + ": " + text).toStdString());
  });
  bool accepted = false;
  try {
    accepted = engine::ParseFileList(body, files, self);
  } catch (const std::exception& e) {
    reports.push_back(e.what());
  }
  platform::SetMessageBoxHandler(std::move(previousHandler));
  if (!accepted || !reports.empty()) {
    std::string why;
    for (const std::string& r : reports) why += (why.empty() ? "" : "; ") + r;
    throw Refusal("the previous list " + listPath.string() +
                  " is rejected by the launcher's list reader (" + why +
                  "); nothing was published. Repair or remove it and publish again");
  }

  for (const engine::File& f : files) {
    PreviousEntry entry{f.Hash, f.Size, f.Timestamp};
    if (std::isfinite(f.Timestamp)) previous.newest = std::max(previous.newest, f.Timestamp);
    previous.entries[ToSlashes(engine::WideToUtf8(f.Path))] = entry;
  }
  if (!self.Path.isEmpty()) {
    previous.self = ListSelf{engine::WideToUtf8(self.Path), self.Hash, self.Size};
  }
  // The root's "newest" attribute remembers timestamps of entries that have since left the list.
  pugi::xml_document doc;
  if (doc.load_buffer(bytes.data(), bytes.size())) {
    const pugi::xml_attribute newest = doc.document_element().attribute(kNewestAttribute);
    if (newest) previous.newest = std::max(previous.newest, TimestampFromBits(newest.value()));
  }
  return previous;
}

// ---------------------------------------------------------------------------------------------
// Hashing and compression

struct Job {
  fs::path source;
  std::string copyRel;  // "/" separators, with ".bz2"
  uint64_t plainSize = 0;
  std::optional<PreviousEntry> previous;
  // Results.
  Digest hash{};
  int64_t copySize = 0;
  bool reused = false;
  fs::path temp;  // the new copy under its temporary name, when compressed
  std::string error;
};

struct Progress {
  std::atomic<uint64_t> filesDone{0};
  std::atomic<uint64_t> bytesDone{0};
  uint64_t filesTotal = 0;
  uint64_t bytesTotal = 0;
};

class Md5 {
 public:
  Md5() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) != 1) {
      throw std::runtime_error("MD5 set-up failed");
    }
  }
  ~Md5() { EVP_MD_CTX_free(ctx_); }
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  void Update(const void* data, size_t size) { EVP_DigestUpdate(ctx_, data, size); }
  Digest Final() {
    Digest digest{};
    unsigned length = 0;
    EVP_DigestFinal_ex(ctx_, digest.data(), &length);
    return digest;
  }

 private:
  EVP_MD_CTX* ctx_;
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

ssize_t ReadSome(int fd, char* data, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

Digest HashFile(const fs::path& path, std::string& error) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    error = "cannot open " + Printable(path.string()) + ": " + SystemError(errno);
    return {};
  }
  Md5 md5;
  std::vector<char> buffer(kChunkBytes);
  for (;;) {
    const ssize_t n = ReadSome(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      error = "cannot read " + Printable(path.string()) + ": " + SystemError(errno);
      return {};
    }
    if (n == 0) break;
    md5.Update(buffer.data(), static_cast<size_t>(n));
  }
  return md5.Final();
}

// The folder-local temporary name of the copy of job `index`.
fs::path TempNameFor(const fs::path& target, size_t index) {
  return target.parent_path() /
         (".~publish-" + std::to_string(::getpid()) + "-" + std::to_string(index) + ".tmp");
}

// Creates `path` for writing, readable by the web server (0644 under the umask).
int CreateTemp(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST) {  // left behind by a crashed publish with the same process id
    ::unlink(path.c_str());
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  }
  return fd;
}

// Compresses job.source into job.temp (bzip2, one stream) and digests it in the same pass.
void Compress(Job& job, Progress& progress) {
  Fd in(::open(job.source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) {
    job.error = "cannot open " + Printable(job.source.string()) + ": " + SystemError(errno);
    return;
  }
  Fd out(CreateTemp(job.temp));
  if (out.get() < 0) {
    job.error = "cannot create " + Printable(job.temp.string()) + ": " + SystemError(errno);
    job.temp.clear();
    return;
  }
  bz_stream bz{};
  if (BZ2_bzCompressInit(&bz, kBlockSize, 0, 0) != BZ_OK) {
    job.error = "bzip2 set-up failed (out of memory)";
    return;
  }
  std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&bz, BZ2_bzCompressEnd);
  Md5 md5;
  std::vector<char> input(kChunkBytes), output(kChunkBytes);
  int64_t written = 0;
  for (;;) {
    const ssize_t n = ReadSome(in.get(), input.data(), input.size());
    if (n < 0) {
      job.error = "cannot read " + Printable(job.source.string()) + ": " + SystemError(errno);
      return;
    }
    md5.Update(input.data(), static_cast<size_t>(n));
    bz.next_in = input.data();
    bz.avail_in = static_cast<unsigned>(n);
    const int action = n == 0 ? BZ_FINISH : BZ_RUN;
    int result = BZ_OK;
    do {
      bz.next_out = output.data();
      bz.avail_out = static_cast<unsigned>(output.size());
      result = BZ2_bzCompress(&bz, action);
      if (result < 0) {
        job.error = "bzip2 compression failed with code " + std::to_string(result);
        return;
      }
      const size_t produced = output.size() - bz.avail_out;
      if (!WriteAll(out.get(), output.data(), produced)) {
        job.error = "cannot write " + Printable(job.temp.string()) + ": " + SystemError(errno);
        return;
      }
      written += static_cast<int64_t>(produced);
    } while (action == BZ_RUN ? bz.avail_in > 0 : result != BZ_STREAM_END);
    progress.bytesDone += static_cast<uint64_t>(n);
    if (n == 0) break;
  }
  if (::fsync(out.get()) != 0 || ::close(out.release()) != 0) {
    job.error = "cannot write " + Printable(job.temp.string()) + ": " + SystemError(errno);
    return;
  }
  job.hash = md5.Final();
  job.copySize = written;
}

void RunJob(Job& job, const fs::path& site, size_t index, Progress& progress) {
  std::optional<Digest> firstHash;
  if (job.previous) {
    struct stat st {};
    const fs::path copy = site / job.copyRel;
    if (::stat(copy.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == job.previous->size) {
      const Digest hash = HashFile(job.source, job.error);
      if (!job.error.empty()) return;
      if (hash == job.previous->hash) {
        job.hash = hash;
        job.copySize = job.previous->size;
        job.reused = true;
        progress.bytesDone += job.plainSize;
        return;
      }
      firstHash = hash;
    }
  }
  job.temp = TempNameFor(site / job.copyRel, index);
  Compress(job, progress);
  if (job.error.empty() && firstHash && *firstHash != job.hash) {
    job.error = Printable(job.source.string()) + " changed while it was being published";
  }
}

// ---------------------------------------------------------------------------------------------
// Progress line

std::string DecimalBytes(uint64_t bytes) {
  char text[32];
  if (bytes < 1000) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  } else if (bytes < 1000000) {
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1e3);
  } else if (bytes < 1000000000) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1e9);
  }
  return text;
}

class ProgressLine {
 public:
  explicit ProgressLine(bool enabled) : enabled_(enabled), tty_(::isatty(STDERR_FILENO) == 1) {}

  std::chrono::milliseconds Interval() const {
    return tty_ ? std::chrono::milliseconds(200) : std::chrono::milliseconds(2000);
  }

  void Show(const Progress& p, bool last) {
    if (!enabled_) return;
    const std::string line = "publish: " + std::to_string(p.filesDone.load()) + "/" +
                             std::to_string(p.filesTotal) + " files, " +
                             DecimalBytes(p.bytesDone.load()) + " of " + DecimalBytes(p.bytesTotal);
    if (tty_) {
      std::fprintf(stderr, "\r%s\x1b[K%s", line.c_str(), last ? "\n" : "");
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
  }

 private:
  bool enabled_;
  bool tty_;
};

void RunJobs(std::vector<Job>& jobs, const fs::path& site, unsigned threads, bool showProgress) {
  Progress progress;
  progress.filesTotal = jobs.size();
  for (const Job& job : jobs) progress.bytesTotal += job.plainSize;

  // Largest first, so that one big file does not finish alone at the end.
  std::vector<size_t> order(jobs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return jobs[a].plainSize > jobs[b].plainSize; });

  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::condition_variable changed;
  size_t running = std::max<size_t>(1, std::min<size_t>(threads, jobs.size()));
  std::vector<std::thread> workers;
  for (size_t t = 0; t < running; ++t) {
    workers.emplace_back([&] {
      for (size_t k; !failed && (k = next++) < order.size();) {
        const size_t index = order[k];
        RunJob(jobs[index], site, index, progress);
        if (!jobs[index].error.empty()) failed = true;
        ++progress.filesDone;
      }
      std::lock_guard lock(mutex);
      --running;
      changed.notify_all();
    });
  }
  ProgressLine line(showProgress);
  {
    std::unique_lock lock(mutex);
    while (running > 0) {
      if (!changed.wait_for(lock, line.Interval(), [&] { return running == 0; })) {
        line.Show(progress, false);
      }
    }
  }
  for (std::thread& w : workers) w.join();
  line.Show(progress, true);
}

// ---------------------------------------------------------------------------------------------
// The site

// Creates the folders the copies need, remembering the ones it created so they can be removed.
class SiteFolders {
 public:
  explicit SiteFolders(fs::path site) : site_(std::move(site)) {}

  void Need(const std::string& copyRel) {
    fs::path dir = site_;
    const fs::path rel = fs::path(copyRel).parent_path();
    for (const fs::path& part : rel) {
      dir /= part;
      if (::mkdir(dir.c_str(), 0755) == 0) {
        created_.push_back(dir);
      } else if (errno != EEXIST) {
        throw Refusal("cannot create the folder " + Printable(dir.string()) + ": " +
                      SystemError(errno));
      }
    }
  }

  void RemoveCreated() {
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) ::rmdir(it->c_str());
    created_.clear();
  }

 private:
  fs::path site_;
  std::vector<fs::path> created_;
};

void FsyncPath(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

// Writes `bytes` as site/name through a temporary file in the same folder and an atomic rename.
void ReplaceAtomically(const fs::path& site, const std::string& name, const std::string& bytes) {
  const fs::path target = site / name;
  const fs::path temp = site / ("." + name + ".~publish-" + std::to_string(::getpid()) + ".tmp");
  Fd fd(CreateTemp(temp));
  if (fd.get() < 0) {
    throw Refusal("cannot create " + temp.string() + ": " + SystemError(errno));
  }
  if (!WriteAll(fd.get(), bytes.data(), bytes.size()) || ::fsync(fd.get()) != 0 ||
      ::close(fd.release()) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw Refusal("cannot write " + target.string() + ": " + SystemError(error));
  }
  FsyncPath(site);
}

// Removes site/copyRel and then every folder above it that became empty.
void RemoveCopy(const fs::path& site, const std::string& copyRel) {
  const fs::path copy = site / copyRel;
  if (::unlink(copy.c_str()) != 0 && errno != ENOENT) {
    std::fprintf(stderr, "publish: warning: cannot remove the old copy %s: %s\n",
                 Printable(copy.string()).c_str(), SystemError(errno).c_str());
    return;
  }
  for (fs::path dir = copy.parent_path(); dir != site && IsInside(dir, site);
       dir = dir.parent_path()) {
    if (::rmdir(dir.c_str()) != 0) break;  // not empty (or not ours to remove)
  }
}

bool MatchesAny(const std::vector<std::string>& patterns, const std::string& rel,
                std::vector<bool>& used) {
  bool any = false;
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (GlobMatch(patterns[i], rel)) {
      used[i] = true;
      any = true;
    }
  }
  return any;
}

void WarnUnused(const std::vector<std::string>& patterns, const std::vector<bool>& used,
                const char* option) {
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (!used[i]) {
      std::fprintf(stderr, "publish: warning: %s pattern \"%s\" matches no file\n", option,
                   Printable(patterns[i]).c_str());
    }
  }
}

// Refuses paths the launcher would take for one another (its list orders and merges paths
// without regard to case, under the user's locale) and copies that would need a folder of the
// same name as another copy.
void CheckCollisions(const std::vector<Source>& sources, const std::optional<std::string>& self) {
  engine::FileSet seen;
  auto add = [&seen](const std::string& rel) {
    engine::File file;
    std::string listPath = rel;
    std::replace(listPath.begin(), listPath.end(), '/', '\\');
    file.Path =
        platform::String::fromUtf8(listPath.data(), static_cast<qsizetype>(listPath.size()));
    const auto [it, inserted] = seen.insert(file);
    if (!inserted) {
      RefuseName(rel, "a client cannot tell it from \"" +
                          ToSlashes(it->Path.toUtf8().toStdString()) +
                          "\" (file names are compared without regard to letter case)");
    }
  };
  if (self) add(*self);
  for (const Source& s : sources) add(s.rel);

  std::set<std::string> copies;
  std::set<std::string> folders;
  auto addCopy = [&](const std::string& copyRel) {
    copies.insert(copyRel);
    for (size_t slash = copyRel.find('/'); slash != std::string::npos;
         slash = copyRel.find('/', slash + 1)) {
      folders.insert(copyRel.substr(0, slash));
    }
  };
  if (self) addCopy(*self + kCopySuffix);
  for (const Source& s : sources) addCopy(s.rel + kCopySuffix);
  for (const std::string& copy : copies) {
    if (folders.count(copy)) {
      RefuseName(copy.substr(0, copy.size() - std::strlen(kCopySuffix)),
                 "its copy \"" + Printable(copy) + "\" would have the name of a folder of copies");
    }
  }
}

// Takes the site's lock so that two publishers never work on one site at once.
Fd LockSite(const fs::path& site) {
  Fd fd(::open(site.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0)
    throw Refusal("cannot open SITE_DIR " + site.string() + ": " + SystemError(errno));
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    throw Refusal("another publish is running on " + site.string());
  }
  return Fd(fd.release());
}

double Now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

int Run(const Options& options) {
  std::error_code ec;
  const fs::path game = fs::canonical(options.gameDir, ec);
  if (ec || !fs::is_directory(game)) {
    std::fprintf(stderr, "publish: GAME_DIR %s is not a folder\n", options.gameDir.c_str());
    return kBadArgument;
  }
  const fs::path site = fs::weakly_canonical(fs::absolute(options.siteDir), ec);
  if (ec) {
    std::fprintf(stderr, "publish: SITE_DIR %s: %s\n", options.siteDir.c_str(),
                 ec.message().c_str());
    return kBadArgument;
  }
  if (IsInside(site, game)) {
    std::fprintf(stderr, "publish: SITE_DIR %s lies inside GAME_DIR %s\n", site.c_str(),
                 game.c_str());
    return kBadArgument;
  }
  if (fs::exists(site, ec) && !fs::is_directory(site, ec)) {
    std::fprintf(stderr, "publish: SITE_DIR %s is not a folder\n", site.c_str());
    return kBadArgument;
  }

  // 1. Everything that can be refused is checked before the site is touched.
  std::vector<Source> sources = Scanner(game).Scan();

  std::optional<std::string> selfName;
  fs::path selfPath;
  if (options.self) {
    selfPath = fs::canonical(*options.self, ec);
    if (ec || !fs::is_regular_file(selfPath)) {
      std::fprintf(stderr, "publish: --self %s is not a file\n", options.self->c_str());
      return kBadArgument;
    }
    selfName = options.self->filename().string();
    if (const std::string problem = PathProblem(*selfName); !problem.empty()) {
      RefuseName(*selfName, problem);
    }
    if (selfName->find('"') != std::string::npos) {
      RefuseName(*selfName, "the launcher's name holds a double quote, which a client refuses");
    }
    // The launcher inside the game folder is published once, as the self entry.
    std::erase_if(sources, [&](const Source& s) {
      std::error_code e;
      return fs::equivalent(s.abs, selfPath, e);
    });
  }
  CheckCollisions(sources, selfName);

  std::vector<bool> criticalUsed(options.criticalPatterns.size());
  std::vector<bool> onceUsed(options.oncePatterns.size());
  std::vector<ListEntry> entries;
  for (const Source& s : sources) {
    ListEntry entry;
    entry.path = s.rel;
    entry.critical = MatchesAny(options.criticalPatterns, s.rel, criticalUsed);
    entry.once = MatchesAny(options.oncePatterns, s.rel, onceUsed);
    entries.push_back(entry);
  }
  WarnUnused(options.criticalPatterns, criticalUsed, "--critical");
  WarnUnused(options.oncePatterns, onceUsed, "--once");

  // 2. The previous list, read under the site's lock.
  const bool siteExisted = fs::exists(site, ec);
  Previous previous;
  Fd lock;
  if (siteExisted) {
    lock = LockSite(site);
    previous = ReadPrevious(site);
  } else {
    fs::create_directories(site, ec);
    if (ec) throw Refusal("cannot create SITE_DIR " + site.string() + ": " + ec.message());
    lock = LockSite(site);
  }

  // 3. Hash every file; compress what changed, into temporary names beside the copies.
  std::vector<Job> jobs;
  for (const Source& s : sources) {
    Job job;
    job.source = s.abs;
    job.copyRel = s.rel + kCopySuffix;
    job.plainSize = s.size;
    if (auto it = previous.entries.find(s.rel); it != previous.entries.end()) {
      job.previous = it->second;
    }
    jobs.push_back(std::move(job));
  }
  if (selfName) {
    Job job;
    job.source = selfPath;
    job.copyRel = *selfName + kCopySuffix;
    job.plainSize = fs::file_size(selfPath, ec);
    if (previous.self && previous.self->name == *selfName) {
      job.previous = PreviousEntry{previous.self->hash, previous.self->size, 0};
    }
    jobs.push_back(std::move(job));
  }

  SiteFolders folders(site);
  auto discard = [&] {
    for (Job& job : jobs) {
      if (!job.temp.empty()) ::unlink(job.temp.c_str());
    }
    folders.RemoveCreated();
    if (!siteExisted) ::rmdir(site.c_str());
  };
  try {
    for (const Job& job : jobs) folders.Need(job.copyRel);
    const unsigned threads =
        options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    RunJobs(jobs, site, threads, options.progress);
    for (const Job& job : jobs) {
      if (!job.error.empty()) throw Refusal(job.error + "; nothing was published");
    }
    for (const Job& job : jobs) {
      if (!job.temp.empty() && fs::is_directory(site / job.copyRel, ec)) {
        throw Refusal("the copy " + Printable(job.copyRel) +
                      " would replace a folder of the site; nothing was published");
      }
    }
  } catch (...) {
    discard();
    throw;
  }

  // 4. Timestamps: unchanged content keeps its time; new and changed files get the publish
  //    time, always above every time the site has issued before.
  double fresh = Now();
  if (!(fresh > previous.newest)) {
    fresh = std::nextafter(previous.newest, std::numeric_limits<double>::infinity());
  }
  double newest = previous.newest;
  size_t compressed = 0, changed = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Job& job = jobs[i];
    ListEntry& entry = entries[i];
    entry.hash = job.hash;
    entry.size = job.copySize;
    if (job.previous && job.previous->hash == job.hash) {
      entry.timestamp = job.previous->timestamp;
    } else {
      entry.timestamp = fresh;
      newest = std::max(newest, fresh);
      ++changed;
    }
    if (!job.reused) ++compressed;
  }
  std::optional<ListSelf> self;
  if (selfName) {
    const Job& job = jobs.back();
    self = ListSelf{*selfName, job.hash, job.copySize};
    if (!job.reused) ++compressed;
  }
  const std::string document = FileListDocument(self, entries, newest);

  // 5. Copies into place, then the list (atomically, last), then the copies that left.
  std::set<std::string> dirs;
  for (Job& job : jobs) {
    if (job.temp.empty()) continue;
    const fs::path target = site / job.copyRel;
    if (::rename(job.temp.c_str(), target.c_str()) != 0) {
      const int error = errno;
      discard();
      throw Refusal("cannot put " + Printable(target.string()) +
                    " in place: " + SystemError(error));
    }
    job.temp.clear();
    dirs.insert(target.parent_path().string());
  }
  for (const std::string& dir : dirs) FsyncPath(dir);
  ReplaceAtomically(site, kListName, document);

  std::set<std::string> current;
  for (const Job& job : jobs) current.insert(job.copyRel);
  size_t removed = 0;
  for (const auto& [rel, entry] : previous.entries) {
    if (!current.count(rel + kCopySuffix)) {
      RemoveCopy(site, rel + kCopySuffix);
      ++removed;
    }
  }
  if (previous.self && !current.count(previous.self->name + kCopySuffix)) {
    RemoveCopy(site, previous.self->name + kCopySuffix);
  }

  std::printf("published %zu files%s to %s: %zu new or changed, %zu compressed, %zu removed\n",
              entries.size(), self ? " and the launcher" : "", site.c_str(), changed, compressed,
              removed);
  return kPublished;
}

}  // namespace

int Publish(const Options& options) {
  try {
    return Run(options);
  } catch (const Refusal& e) {
    std::fprintf(stderr, "publish: %s\n", e.what());
    return kRefused;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "publish: %s; nothing was published\n", e.what());
    return kRefused;
  }
}

}  // namespace publisher
