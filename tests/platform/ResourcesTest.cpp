// The resource bundle appended to an executable: writer and reader.
#include <gtest/gtest.h>

#include "Printers.h"
#include "SignedProgram.h"
#include "TempDir.h"
#include "platform/Text.h"

#include "platform/ResourceWriter.h"
#include "platform/Resources.h"

using platform::ResourceBundle;
using platform::ResourceId;
using platform::ResourceWriter;
using platform::RT_RCDATA;
using platform::RT_STRING;

namespace {

// Builds small programs in memory with a resource bundle at their end, then checks that the bundle
// reads back as it was written. Data goes from a ResourceWriter through Build, which is given the
// program's size, to ResourceBundle, which takes either the file's bytes or, with ReadAppended, a
// path. The cases differ in what they do to the bytes between these two steps: nothing, a rewrite,
// damage, or a certificate table after the bundle. An absent bundle is a valid result with no
// entries, while a damaged one gives no bundle at all.
std::string Appended(const std::string& program, const ResourceWriter& writer) {
  return program + writer.Build(program.size());
}

}  // namespace

TEST(Resources, RoundTripByIdNameAndStringTable) {
  // The literal is split because a hex escape takes in every hex digit after it: written as one,
  // the E of ELF would become part of the escape.
  const std::string program =
      "\x7f"
      "ELF program image";
  ResourceWriter writer;
  // The length is given because the value holds a NUL: 8 bytes, the NUL and 5 more make 14, and a
  // plain literal would stop after 8.
  writer.Add(RT_RCDATA, ResourceId::Int(64832), std::string("settings\0bytes", 14));
  writer.Add(RT_RCDATA, ResourceId::Name(std::string("CAMBRIA")), "font");
  writer.AddString(4, std::string("Downloading "));
  writer.AddString(104, platform::ValidUtf8("تحميل %s"));
  const auto bundle = ResourceBundle::Parse(Appended(program, writer));
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->ProgramImage(), program);

  const auto* settings = bundle->Find(RT_RCDATA, ResourceId::Int(64832));
  ASSERT_TRUE(settings);
  EXPECT_EQ(bundle->Load(*settings), std::string("settings\0bytes", 14));
  // Names match without regard to case; the type is part of the key.
  const auto* font = bundle->Find(RT_RCDATA, ResourceId::Name(std::string("Cambria")));
  ASSERT_TRUE(font);
  EXPECT_EQ(bundle->Load(*font), "font");
  // The number is in the bundle, but only under RT_RCDATA, so asking under another type must find
  // nothing.
  EXPECT_EQ(bundle->Find(RT_STRING, ResourceId::Int(64832)), nullptr);
  EXPECT_EQ(bundle->Find(RT_RCDATA, ResourceId::Int(1)), nullptr);
  EXPECT_EQ(bundle->LoadString(4), std::string("Downloading "));
  EXPECT_EQ(bundle->LoadString(104), platform::ValidUtf8("تحميل %s"));
  // An id that is not in the string table gives an empty string, so a caller cannot tell it from a
  // string stored empty.
  EXPECT_EQ(bundle->LoadString(18), std::string());
}

TEST(Resources, RewritingReplacesTheBundleNotAppendsAnother) {
  const std::string program = "program";
  ResourceWriter first;
  first.Add(RT_RCDATA, ResourceId::Int(1), "old");
  const auto once = ResourceBundle::Parse(Appended(program, first));
  // The second writer starts with the entries of the bundle already read, so adding the same type
  // and id has to replace "old" rather than stand beside it.
  ResourceWriter second(*once);
  second.Add(RT_RCDATA, ResourceId::Int(1), "new");
  // Only the program's own 7 bytes are carried over, and Build gets that same size. With the whole
  // first file in front, the old bundle would become part of the program image.
  const auto twice =
      ResourceBundle::Parse(std::string(once->ProgramImage()) + second.Build(once->ProgramSize()));
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->ProgramImage(), program);
  ASSERT_EQ(twice->Entries().size(), 1u);
  EXPECT_EQ(twice->Load(twice->Entries()[0]), "new");
}

// Having no bundle is not a failure: the result can be used, has no entries, and counts all 14
// bytes as program.
TEST(Resources, ProgramWithoutBundleHasNoResources) {
  const auto bundle = ResourceBundle::Parse("just a program");
  ASSERT_TRUE(bundle);
  EXPECT_TRUE(bundle->Entries().empty());
  EXPECT_EQ(bundle->ProgramSize(), 14u);
}

TEST(Resources, DamagedBundleIsRefused) {
  ResourceWriter writer;
  writer.Add(RT_RCDATA, ResourceId::Int(1), std::string(100, 'p'));
  const std::string good = Appended("program", writer);
  // An entry's size that runs past the data, and a start beyond the file.
  std::string bad_size = good;
  // The index is reached from the end of the file: 32 closing bytes, and before them the single
  // entry of 4 + 4 + 1 + 4 + 8 + 8 = 29 bytes, so it begins 61 bytes before the end. A second
  // entry or a change of layout would move it.
  const size_t index = good.size() - 32 - (4 + 4 + 1 + 4 + 8 + 8);
  // The offset 21 is the low byte of the entry's last field, its size. It turns 100 into 127,
  // which is 27 more than the data holds.
  bad_size[index + 4 + 4 + 1 + 4 + 8] = '\x7f';
  EXPECT_FALSE(ResourceBundle::Parse(bad_size));
  std::string bad_start = good;
  // The start is an 8-byte little-endian number 24 bytes before the end. Its byte 7 is the
  // highest, so setting it to 1 adds 2 to the power 56.
  bad_start[good.size() - 24 + 7] = '\x01';
  EXPECT_FALSE(ResourceBundle::Parse(bad_start));
}

// A running launcher reads only the bundle at the end of its file, and reads it as a whole read
// would: the same entries and bytes, and the same refusal of a damaged bundle.
TEST(Resources, ReadingOnlyTheAppendedBundleFindsWhatTheWholeFileHolds) {
  testsupport::TempDir dir;
  ResourceWriter writer;
  writer.Add(RT_RCDATA, ResourceId::Int(64832), "settings");
  writer.AddString(4, std::string("Downloading "));
  const std::string good = Appended(std::string(4096, 'x'), writer);
  testsupport::WriteFile(dir / "launcher", good);
  const auto bundle = ResourceBundle::ReadAppended(dir / "launcher");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->ProgramSize(), 4096u);
  // The size of the program is known but its bytes were not read, so a bundle from ReadAppended
  // cannot supply the image for a rewrite as Parse can.
  EXPECT_EQ(bundle->ProgramImage(), "");
  const auto* settings = bundle->Find(RT_RCDATA, ResourceId::Int(64832));
  ASSERT_TRUE(settings);
  EXPECT_EQ(bundle->Load(*settings), "settings");
  EXPECT_EQ(bundle->LoadString(4), std::string("Downloading "));

  testsupport::WriteFile(dir / "plain", "just a program");
  const auto plain = ResourceBundle::ReadAppended(dir / "plain");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->Entries().empty());

  std::string bad_start = good;
  bad_start[good.size() - 24 + 7] = '\x01';
  testsupport::WriteFile(dir / "damaged", bad_start);
  EXPECT_FALSE(ResourceBundle::ReadAppended(dir / "damaged"));
  // A file that is not there gives no bundle, the same answer as a damaged one and unlike the
  // plain program above.
  EXPECT_FALSE(ResourceBundle::ReadAppended(dir / "missing"));
}

using testsupport::PeHeaders;
using testsupport::PutLittleEndian;
using testsupport::SignedLikeSigning;

// Signing a branded Windows launcher appends a certificate table after its bundle: the bundle is
// found before it, read whole or appended-only, and the program image can drop the signature.
TEST(Resources, ASignedProgramsBundleIsFoundBeforeItsCertificateTable) {
  struct Case {
    const char* name;
    // The data directories begin 112 bytes into a PE32+ optional header but 96 bytes into a PE32
    // one, so the entry that locates the certificate table has to be found in both forms.
    bool pe32Plus;
    size_t padding;
  };
  for (const Case& c : {Case{"PE32+, no padding", true, 0}, Case{"PE32+, padded", true, 5},
                        Case{"PE32, padded", false, 7}}) {
    SCOPED_TRACE(c.name);
    const PeHeaders headers(c.pe32Plus);
    const std::string program = headers.bytes + std::string(1000, 'x');
    ResourceWriter writer;
    writer.Add(RT_RCDATA, ResourceId::Int(64832), "settings");
    const std::string unsigned_file = Appended(program, writer);
    const std::string file = SignedLikeSigning(unsigned_file, headers, c.padding);
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "signed.exe", file);

    for (const auto& bundle :
         {ResourceBundle::Parse(file), ResourceBundle::ReadAppended(dir / "signed.exe")}) {
      ASSERT_TRUE(bundle);
      ASSERT_TRUE(bundle->Signature());
      // The table begins after the padding, so with 5 bytes of it the offset is the unsigned
      // file's size plus 5.
      EXPECT_EQ(bundle->Signature()->offset, unsigned_file.size() + c.padding);
      const auto* settings = bundle->Find(RT_RCDATA, ResourceId::Int(64832));
      ASSERT_TRUE(settings);
      EXPECT_EQ(bundle->Load(*settings), "settings");
      EXPECT_EQ(bundle->ProgramSize(), program.size());
    }
    const auto whole = ResourceBundle::Parse(file);
    // The certificate entry lies in the headers, inside the program image, so signing alters the
    // image as well as the end of the file. The entry is cleared in a copy, and the image comes
    // from Parse because that reader keeps the program's bytes.
    std::string image(whole->ProgramImage());
    platform::ClearCertificateEntry(image, *whole->Signature());
    EXPECT_EQ(image, program) << "the image without the signature is the program as built";
  }
}

TEST(Resources, OnlyATableThatEndsTheFileIsASignatureAndOnlyZerosPadIt) {
  const PeHeaders headers(true);
  ResourceWriter writer;
  writer.Add(RT_RCDATA, ResourceId::Int(1), "settings");
  const std::string bundled = Appended(headers.bytes, writer);
  const std::string with_table = SignedLikeSigning(bundled, headers, 3);
  std::string past_the_end = with_table;
  // A directory entry is a 4-byte offset followed by a 4-byte size. Only the size is changed here,
  // so the table no longer ends where the file does.
  PutLittleEndian(past_the_end, headers.securityEntry + 4, 4096, 4);
  std::string padded_with_data = with_table;
  // This is the middle one of the three padding bytes. The table itself stays intact, so the file
  // still counts as signed, but the bundle is no longer found behind the padding.
  padded_with_data[bundled.size() + 1] = 'p';

  struct Case {
    const char* name;
    std::string file;
    bool isSigned;
    size_t entries;
  };
  // In the last case four bytes replace four, so the bundle keeps its place and is found although
  // the file is no PE program. In the others the bundle no longer ends where the reader looks,
  // which counts as having none, not as damage.
  for (const Case& c : {Case{"a table running past the end", past_the_end, false, 0},
                        Case{"bytes appended after the table", with_table + "more", false, 0},
                        Case{"padding that is not zeros", padded_with_data, true, 0},
                        Case{"not a PE program",
                             "\x7f"
                             "ELF" +
                                 bundled.substr(4),
                             false, 1}}) {
    SCOPED_TRACE(c.name);
    const auto bundle = ResourceBundle::Parse(c.file);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->Signature().has_value(), c.isSigned);
    EXPECT_EQ(bundle->Entries().size(), c.entries);
  }
}
