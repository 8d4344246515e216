// Fonts registered from bytes: the embedded Caladea becomes usable by its face name.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/Exception.h"
#include "win32window/Fonts.h"

namespace win32window {
namespace {

std::string FontBytes() {
  std::ifstream in(DUSK_FONT_FILE, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The face the system picks for a request of `face`.
std::wstring ChosenFace(const wchar_t* face, int height = -20) {
  HDC dc = ::CreateCompatibleDC(nullptr);
  HFONT font =
      ::CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                    OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face);
  HGDIOBJ previous = ::SelectObject(dc, font);
  wchar_t chosen[LF_FACESIZE] = {};
  ::GetTextFaceW(dc, LF_FACESIZE, chosen);
  ::SelectObject(dc, previous);
  ::DeleteObject(font);
  ::DeleteDC(dc);
  return chosen;
}

// The font with its family name written as "Quiltea" (same length, in both the one-byte and the
// UTF-16 name records): a face that no system has, so only the registration can make it usable.
std::string Renamed(std::string bytes) {
  const std::string from = "Caladea";
  const std::string to = "Quiltea";
  for (size_t at = 0; (at = bytes.find(from, at)) != std::string::npos; at += from.size())
    bytes.replace(at, from.size(), to);
  std::string wideFrom, wideTo;
  for (size_t i = 0; i < from.size(); ++i) {
    wideFrom += std::string{'\0', from[i]};
    wideTo += std::string{'\0', to[i]};
  }
  for (size_t at = 0; (at = bytes.find(wideFrom, at)) != std::string::npos; at += wideFrom.size())
    bytes.replace(at, wideFrom.size(), wideTo);
  return bytes;
}

TEST(FontsTest, TheEmbeddedFontMakesItsFaceUsable) {
  const std::string bytes = FontBytes();
  ASSERT_GT(bytes.size(), 10000u) << DUSK_FONT_FILE;
  EXPECT_EQ(RegisterFont(bytes), 1);
  EXPECT_EQ(ChosenFace(L"Caladea"), L"Caladea");
}

TEST(FontsTest, AFaceOnlyTheRegisteredBytesHaveBecomesUsable) {
  const std::string renamed = Renamed(FontBytes());
  // At another height than below: Wine keeps the face it chose for a request.
  ASSERT_NE(ChosenFace(L"Quiltea", -19), L"Quiltea") << "the system already has the test's face";
  EXPECT_EQ(RegisterFont(renamed), 1);
  EXPECT_EQ(ChosenFace(L"Quiltea"), L"Quiltea");
}

TEST(FontsTest, BytesThatAreNoFontAreReportedPlainly) {
  for (const std::string& bytes : {std::string(), std::string("not a font at all, just text")}) {
    try {
      RegisterFont(bytes);
      ADD_FAILURE() << "registered " << bytes.size() << " bytes";
    } catch (const platform::Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                "AddFontMemResourceEx failed: " + std::to_string(bytes.size()) +
                    " bytes are not a font the system can use");
    }
  }
}

}  // namespace
}  // namespace win32window
