// Helpers of the publisher and server tests: running a tool, digests, bzip2 streams.
#pragma once

#include <bzlib.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace tooltest {

// Runs a program to its end and hands back its exit code and captured output, and provides the MD5
// and bzip2 helpers with which tests compare files and replies. The helpers share no state, but
// runs share fixed file names in their scratch folder, so two runs at once need separate folders.
struct ToolResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened reads as an empty string, with no error.
inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `argv` to its end with stdout and stderr captured through files in `scratch`.
inline ToolResult RunTool(const std::vector<std::string>& argv, const std::string& scratch) {
  const std::string outPath = scratch + "/tool.out", errPath = scratch + "/tool.err";
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The pointers refer to argv's own strings, and execv needs the closing null. It does not
    // search the PATH, so argv[0] must be a path. If it fails, the child leaves with 127 through
    // _exit, skipping the parent's exit handlers.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ToolResult result;
  // A tool killed by a signal gives 128 plus its number, as in a shell: SIGKILL, 9, becomes 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = Slurp(outPath);
  result.err = Slurp(errPath);
  ::unlink(outPath.c_str());
  ::unlink(errPath.c_str());
  return result;
}

inline std::string Md5Hex(const std::string& bytes) {
  std::array<unsigned char, 16> digest{};
  unsigned length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : digest) {
    // High half first: the byte 0xAF becomes "af", so 16 bytes give 32 characters.
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

// Decodes bzip2 streams back to back, restarting after each BZ_STREAM_END. Decoding stops at the
// first byte that does not begin a stream; what is left from there goes to `rest`.
inline std::vector<std::string> DecodeStreams(const std::string& data,
                                              std::string* rest = nullptr) {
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
      if (result == BZ_OK && bz.avail_in == 0 && bz.avail_out != 0) break;  // truncated
    }
    // What bzip2 left unread belongs to the next stream. With 300 bytes, pos 100 and 50 unread,
    // 150 were used and pos moves to 250.
    const size_t used = (data.size() - pos) - bz.avail_in;
    BZ2_bzDecompressEnd(&bz);
    // A damaged or cut-off stream is not added, and pos stays at its start, so rest begins with
    // its header.
    if (result != BZ_STREAM_END) break;
    files.push_back(plain);
    pos += used;
  }
  if (rest) *rest = data.substr(pos);
  return files;
}

inline std::string Compress(const std::string& plain) {
  // Room for bzip2's worst case, 1% plus 600 bytes, with one more for the rounded-down division:
  // 1000 bytes get 1611.
  std::string out(plain.size() + plain.size() / 100 + 601, '\0');
  unsigned length = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(plain.data()),
                               static_cast<unsigned>(plain.size()), 9, 0, 0) != BZ_OK) {
    throw std::runtime_error("bzip2 compression failed");
  }
  out.resize(length);
  return out;
}

}  // namespace tooltest
