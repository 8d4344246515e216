// The image pack: format, integrity, index walk, lookup, and the writer.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <utility>

#include "Printers.h"
#include "platform/Exception.h"
#include "platform/Pixels.h"
#include "platform/ResourceWriter.h"
#include "platform/Resources.h"
#include "skin/PackWriter.h"
#include "skin/PngPack.h"

using skin::PackImage;
using skin::TPngPack;
namespace {

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00;

// A PNG file of one colour (0xAARRGGBB).
std::string PngBytes(int width, int height, uint32_t argb) {
  return platform::EncodePng(platform::Pixels(width, height, argb, true));
}

std::string Le32(uint32_t value) {
  // Lowest byte first, whatever the machine's byte order: 0xDEADBEEF becomes EF BE AD DE.
  std::string out;
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
  return out;
}

std::string Record(int32_t id, uint32_t offset, uint32_t reserved = 0) {
  // An index record is 12 bytes: id, reserved word, offset from the start of the payload. The id
  // is signed, so -1 is stored as four FF bytes.
  return Le32(static_cast<uint32_t>(id)) + Le32(reserved) + Le32(offset);
}

// The stored resource for a plain payload, built independently of the writer.
std::string Scrambled(std::string payload) {
  std::string digest(20, '\0');
  unsigned int length = 0;
  // The SHA-1 digest is taken from the plain payload, so it must be computed before the loop below
  // changes the bytes.
  EVP_Digest(payload.data(), payload.size(), reinterpret_cast<unsigned char*>(digest.data()),
             &length, EVP_sha1(), nullptr);
  // The 20 digest bytes repeat as the XOR key, so byte 45 is combined with digest[5]. The digest
  // follows the payload unchanged, since a reader needs it to undo the XOR.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= digest[i % 20];
  return payload + digest;
}

void InstallResource(const std::string& bytes, uint32_t id = 1) {
  platform::ResourceWriter writer;
  writer.Add(platform::RT_RCDATA, platform::ResourceId::Int(id), bytes);
  // Replaces the process's own resources, so the next TPngPack reads these bytes; a test has to
  // install before it constructs or loads a pack.
  platform::SetOwnResources(*platform::ResourceBundle::Parse(writer.Build(0)));
}

// Width and height of the image `id`.
std::pair<int, int> ImageSize(TPngPack& pack, int id) {
  platform::Pixels image;
  pack.GetImage(id, &image);
  return {image.Width, image.Height};
}

// Three images told apart by their sizes; the last two records share id 5.
class PackFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string a = PngBytes(3, 2, kRed);
    const std::string b = PngBytes(4, 2, kGreen);
    const std::string c = PngBytes(5, 2, kBlue);
    // The images lie back to back and the index follows directly. No record count is stored: the
    // record with offset 0 marks where the index begins, so it has to come first.
    payload_ = a + b + c + Record(-1, 0) + Record(5, static_cast<uint32_t>(a.size())) +
               Record(5, static_cast<uint32_t>(a.size() + b.size()));
    InstallResource(Scrambled(payload_));
  }

  // Kept unscrambled so that a test can build the stored form again and damage it.
  std::string payload_;
};

TEST_F(PackFixture, IdMinusOneAndTheLaterOfTwoEqualIdsWin) {
  TPngPack pack(1);
  ASSERT_EQ(pack.Entries().size(), 3u);
  // The index is walked from its end towards the record at offset 0, so the first record becomes
  // the last entry. For the same reason the later of two equal ids is met first and wins.
  EXPECT_EQ(pack.Entries().back().Id, -1);
  EXPECT_EQ(ImageSize(pack, -1), std::pair(3, 2));
  EXPECT_EQ(ImageSize(pack, 5), std::pair(5, 2));
  // Lookups do not use the pack up.
  EXPECT_EQ(ImageSize(pack, -1), std::pair(3, 2));
}

TEST_F(PackFixture, LoadTwiceIndexesOnceAndNoIdKeepsThePack) {
  TPngPack pack;
  pack.Load(1);
  // A second load that appended its records would give 6 entries.
  pack.Load(1);
  EXPECT_EQ(pack.Entries().size(), 3u);
  pack.Load(std::nullopt);
  EXPECT_EQ(pack.Entries().size(), 3u);
  EXPECT_EQ(ImageSize(pack, 5), std::pair(5, 2));
}

TEST_F(PackFixture, UnknownIdRaisesAndThePackStaysUsable) {
  // A pack made without an id has no entries, and a lookup in it raises an exception instead of
  // ending the process.
  TPngPack empty;
  platform::Pixels image;
  try {
    empty.GetImage(-1, &image);
    FAIL() << "no exception";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), std::string("No such image!"));
  }
  TPngPack pack(1);
  EXPECT_THROW(pack.GetImage(6, &image), platform::Exception);
  EXPECT_EQ(ImageSize(pack, -1), std::pair(3, 2));
}

TEST_F(PackFixture, AFlippedBitAnywhereEndsTheProcess) {
  const std::string stored = Scrambled(payload_);
  const size_t n = stored.size();
  // First and middle of the images, the index, the last payload byte, and the digest.
  for (size_t byte : {size_t{0}, n / 3, n - 20 - 36, n - 20 - 4, n - 21, n - 20, n - 1}) {
    for (int bit : {0, 7}) {
      std::string damaged = stored;
      damaged[byte] = static_cast<char>(damaged[byte] ^ (1 << bit));
      // EXPECT_EXIT runs its block in a child process, so neither the exit nor the damaged
      // resource reaches the tests that follow. CheckPack reports the same damage by returning
      // false, so it can be called directly.
      EXPECT_EXIT(
          {
            InstallResource(damaged);
            TPngPack pack(1);
          },
          ::testing::ExitedWithCode(1), "")
          << "byte " << byte << " bit " << bit;
      EXPECT_FALSE(skin::CheckPack(damaged));
    }
  }
}

TEST(Pack, OneRecordYieldsOneEntryAndTheReservedWordIsIgnored) {
  const std::string png = PngBytes(2, 7, kYellow);
  // A lone record at offset 0 is both the start and the end of the index. Its middle word may hold
  // any value without changing the result.
  for (uint32_t reserved : {0u, 0xDEADBEEFu}) {
    InstallResource(Scrambled(png + Record(9, 0, reserved)));
    TPngPack pack(1);
    ASSERT_EQ(pack.Entries().size(), 1u);
    EXPECT_EQ(pack.Entries()[0].Offset, 0u);
    EXPECT_EQ(ImageSize(pack, 9), std::pair(2, 7));
  }
}

TEST(Pack, AnOffsetThatIsNoPngRaisesTheDecodersError) {
  const std::string png = PngBytes(2, 2, kYellow);
  // Offset 4 is within the payload but in the middle of the PNG signature. Loading accepts it, and
  // only decoding image 2 fails, while image 1 stays readable.
  InstallResource(Scrambled(png + Record(1, 0) + Record(2, 4)));
  TPngPack pack(1);
  platform::Pixels image;
  EXPECT_THROW(pack.GetImage(2, &image), platform::Exception);
  EXPECT_EQ(ImageSize(pack, 1), std::pair(2, 2));
}

struct DamagedCase {
  const char* name;
  std::string resource;
  const char* problem;  // part of what CheckPack says
};

void PrintTo(const DamagedCase& c, std::ostream* out) {
  *out << c.name;
}

std::vector<DamagedCase> DamagedCases() {
  const std::string png = PngBytes(2, 2, kYellow);
  // The digest alone needs 20 bytes, so 0 and 19 are too short, while Scrambled("") is long enough
  // but has no record. The last case points at png.size() + 24, which is exactly the payload's
  // length with two 12-byte records: the end itself already counts as outside.
  return {
      {"Empty", "", "shorter"},
      {"ShorterThanTheTrailer", std::string(19, 'x'), "shorter"},
      {"OnlyTheDigestOfNothing", Scrambled(""), "no record at offset 0"},
      {"NoRecordAtOffsetZero", Scrambled(Record(1, 4) + Record(2, 8) + Record(3, 4)),
       "no record at offset 0"},
      {"OffsetOutsideThePayload", Scrambled(png + Record(1, 0) + Record(2, 1u << 30)), "outside"},
      {"OffsetAtThePayloadEnd",
       Scrambled(png + Record(1, 0) + Record(2, static_cast<uint32_t>(png.size() + 24))),
       "outside"},
  };
}

class DamagedPack : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedPack, EndsTheProcessAndCheckPackSaysWhy) {
  const DamagedCase& c = GetParam();
  platform::String problem;
  // The same bytes go through both paths: CheckPack returns false with a reason, whereas loading
  // them ends the process with code 1.
  EXPECT_FALSE(skin::CheckPack(c.resource, &problem));
  EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  EXPECT_EXIT(
      {
        InstallResource(c.resource);
        TPngPack pack(1);
      },
      ::testing::ExitedWithCode(1), "");
}

INSTANTIATE_TEST_SUITE_P(Pack, DamagedPack, ::testing::ValuesIn(DamagedCases()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Pack, MissingResourceEndsTheProcess) {
  // The pack itself is well formed but installed under id 2, so loading id 1 finds nothing.
  EXPECT_EXIT(
      {
        InstallResource(Scrambled(PngBytes(1, 1, kRed) + Record(1, 0)), 2);
        TPngPack pack(1);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST(PackWriter, WritesTheFormatTheReaderReads) {
  const std::string a = PngBytes(3, 1, kRed);
  const std::string b = PngBytes(4, 1, kGreen);
  const std::string c = PngBytes(5, 1, kBlue);
  const std::string written = skin::WritePack({{-1, a}, {50, b}, {50, c}});
  const uint32_t la = static_cast<uint32_t>(a.size());
  const uint32_t lb = static_cast<uint32_t>(b.size());
  // Compared byte for byte with a pack built without the writer. Offsets add up the sizes of the
  // images before, and both records with id 50 are kept in the order given.
  EXPECT_EQ(written, Scrambled(a + b + c + Record(-1, 0) + Record(50, la) + Record(50, la + lb)));

  platform::String problem;
  EXPECT_TRUE(skin::CheckPack(written, &problem)) << problem;
  InstallResource(written);
  TPngPack pack(1);
  EXPECT_EQ(ImageSize(pack, -1), std::pair(3, 1));
  EXPECT_EQ(ImageSize(pack, 50), std::pair(5, 1));
}

TEST(PackWriter, RejectsAnEmptyListAndBytesThatAreNoPng) {
  // An empty list would leave no record at offset 0, and the reader refuses such a pack.
  EXPECT_THROW(skin::WritePack({}), platform::Exception);
  // One bad entry is enough to reject the whole list, even after a valid one.
  EXPECT_THROW(skin::WritePack({{1, PngBytes(1, 1, kRed)}, {2, "GIF89a"}}), platform::Exception);
}

}  // namespace
