/*
 * Turns one entry's bytes, whether compressed, already decoded or written through a mapping, into
 * a digested part file. Opening a writer discards what it held, makes the part, resets the
 * counters and starts a digest. Decode passes its output to Write, which checks the plain bound,
 * digests and stores. The caller then takes the digest with Finish and either commits the part or
 * discards it.
 */
#include "engine/EntryWriter.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace engine {

namespace {

constexpr size_t kBufferSize = 65536;

uint64_t TotalIn(const bz_stream& s) {
  return (static_cast<uint64_t>(s.total_in_hi32) << 32) | s.total_in_lo32;
}

}  // namespace

// A listed size of 1000 gives 1000 + 1048576 = 1049576; zero or a negative size counts as
// unlisted.
uint64_t StreamBound(const File& entry) {
  if (entry.Size <= 0) return kUnlistedStreamCap;
  return static_cast<uint64_t>(entry.Size) + kStreamOverrunMargin;
}

// Only a negative plain size means that none was listed; 0 is a real bound, under which even one
// byte is refused.
uint64_t PlainBound(const File& entry) {
  return entry.PlainSize < 0 ? kNoPlainBound : static_cast<uint64_t>(entry.PlainSize);
}

EntryWriter::~EntryWriter() {
  Discard();
  EVP_MD_CTX_free(digest_);
}

// The source gets a fresh bz_stream and gives up its decoder flag and digest, so its destructor
// ends nothing that now belongs here and it can be opened again.
EntryWriter::EntryWriter(EntryWriter&& other) noexcept
    : part_(std::move(other.part_)),
      stream_(std::exchange(other.stream_, std::make_unique<bz_stream>())),
      decoder_open_(std::exchange(other.decoder_open_, false)),
      digest_(std::exchange(other.digest_, nullptr)),
      bound_(other.bound_),
      input_(other.input_),
      decode_result_(other.decode_result_),
      plain_bound_(other.plain_bound_),
      output_(other.output_),
      exceeded_(other.exceeded_),
      mapped_(std::exchange(other.mapped_, nullptr)) {}

EntryWriter& EntryWriter::operator=(EntryWriter&& other) noexcept {
  if (this != &other) {
    Discard();
    EVP_MD_CTX_free(digest_);
    part_ = std::move(other.part_);
    stream_ = std::exchange(other.stream_, std::make_unique<bz_stream>());
    decoder_open_ = std::exchange(other.decoder_open_, false);
    digest_ = std::exchange(other.digest_, nullptr);
    bound_ = other.bound_;
    input_ = other.input_;
    decode_result_ = other.decode_result_;
    plain_bound_ = other.plain_bound_;
    output_ = other.output_;
    exceeded_ = other.exceeded_;
    mapped_ = std::exchange(other.mapped_, nullptr);
  }
  return *this;
}

bool EntryWriter::Open(const std::string& partPath, uint64_t bound, uint64_t plainBound) {
  if (!OpenDecoded(partPath, plainBound)) return false;
  bound_ = bound;
  if (!StartDecoder()) std::abort();
  return true;
}

bool EntryWriter::OpenDecoded(const std::string& partPath, uint64_t plainBound) {
  Discard();
  if (!part_.Create(partPath)) return false;
  input_ = 0;
  output_ = 0;
  plain_bound_ = plainBound;
  exceeded_ = false;
  if (!StartDigest()) std::abort();
  return true;
}

char* EntryWriter::OpenMapped(const std::string& partPath, uint64_t size) {
  Discard();
  if (!part_.Create(partPath, true)) return nullptr;
  input_ = 0;
  output_ = 0;
  plain_bound_ = size;
  exceeded_ = false;
  if (!StartDigest()) std::abort();
  mapped_ = part_.Map(size);
  if (!mapped_) Discard();
  return const_cast<char*>(mapped_);
}

// `end` is an offset from the part's start, not a length: with 100 bytes digested, 250 adds bytes
// 100 to 249. Repeating an offset does nothing.
void EntryWriter::DigestMapped(uint64_t end) {
  if (!mapped_ || end <= output_) return;
  EVP_DigestUpdate(digest_, mapped_ + output_, end - output_);
  output_ = end;
}

// Bytes past the last DigestMapped offset are cut off, so the final call to it must come first.
bool EntryWriter::EndMapped() {
  mapped_ = nullptr;
  return part_.Unmap(output_);
}

bool EntryWriter::StartDigest() {
  if (!digest_) digest_ = EVP_MD_CTX_new();
  return digest_ && EVP_DigestInit_ex(digest_, EVP_md5(), nullptr) == 1;
}

// The zeroed stream has null allocators, which makes libbz2 use malloc and free. A decoder still
// open must be ended first, or its memory is lost.
bool EntryWriter::StartDecoder() {
  *stream_ = bz_stream{};
  input_ = 0;
  decoder_open_ = BZ2_bzDecompressInit(stream_.get(), 0, 0) == BZ_OK;
  return decoder_open_;
}

void EntryWriter::EndDecoder() {
  if (decoder_open_) BZ2_bzDecompressEnd(stream_.get());
  decoder_open_ = false;
}

// Only the compressed count starts over; the digest, the output count and the plain bound run on
// across both streams.
bool EntryWriter::RestartStream() {
  EndDecoder();
  return StartDecoder();
}

EntryWriter::Step EntryWriter::Decode(const char*& next, size_t& avail) {
  if (!decoder_open_) {
    decode_result_ = BZ_SEQUENCE_ERROR;
    return Step::DataError;
  }
  char buffer[kBufferSize];
  bz_stream& s = *stream_;
  s.next_in = const_cast<char*>(next);
  s.avail_in = static_cast<unsigned>(avail);
  s.next_out = buffer;
  s.avail_out = kBufferSize;
  decode_result_ = BZ2_bzDecompress(&s);
  next = s.next_in;
  avail = s.avail_in;
  input_ = TotalIn(s);
  if (decode_result_ != BZ_OK && decode_result_ != BZ_STREAM_END) return Step::DataError;
  const size_t produced = kBufferSize - s.avail_out;
  if (!Write(buffer, produced, &last_written_)) {
    if (exceeded_) return Step::TooLong;
    last_produced_ = produced;
    return Step::WriteFailed;
  }
  // The end is tested before the bound, so a stream that finishes in this step never counts as an
  // overrun.
  if (decode_result_ == BZ_STREAM_END) return Step::StreamEnded;
  return input_ > bound_ ? Step::Overrun : Step::Decoded;
}

bool EntryWriter::Write(const char* bytes, size_t n, size_t* written) {
  // The subtraction cannot wrap, as output_ stays within the bound, while a sum could. With a
  // bound of 100 and 90 written, 10 more bytes pass and 11 are refused.
  if (n > plain_bound_ - output_) {
    exceeded_ = true;
    errno = EFBIG;
    if (written) *written = 0;
    return false;
  }
  output_ += n;
  EVP_DigestUpdate(digest_, bytes, n);
  return part_.Write(bytes, n, written);
}

void EntryWriter::Finish(Digest& digest) {
  unsigned length = 0;
  if (digest_) EVP_DigestFinal_ex(digest_, digest.data(), &length);
  EndDecoder();
}

bool EntryWriter::Commit(const std::string& gameFolder, const String& target) {
  return part_.Commit(gameFolder, target);
}

void EntryWriter::Discard() {
  mapped_ = nullptr;
  part_.Discard();
  EndDecoder();
}

}  // namespace engine
