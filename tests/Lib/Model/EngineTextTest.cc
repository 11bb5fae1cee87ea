// Text between the engine and the player: every character crosses whole,
// also beyond the Basic Multilingual Plane, and owned engine strings are
// freed whatever the result (LeakSanitizer watches the owned forms).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EngineParams.h"
#include "Lib/Model/Util/LMEngineText.h"
#include "textout/TextSelection.h"
#include "util/GString.h"

namespace {

std::unique_ptr<GString> bytes(const std::string &s) {
  return std::make_unique<GString>(s.data(), static_cast<int>(s.size()));
}

TEST(EngineTextTest, SelectionText) {
  EXPECT_EQ(ToNSString(static_cast<const CTextSelection *>(nullptr)), std::nullopt);
  CTextSelection empty;
  EXPECT_EQ(ToNSString(&empty), std::optional<std::string>(""));

  struct Case {
    std::wstring chars;
    const char *expected;
  } cases[] = {
      {L"AB", "AB"},
      {std::wstring{0xe9, 0x4e2d}, "\xc3\xa9\xe4\xb8\xad"},
      // Beyond the Basic Multilingual Plane: the whole character, not its low 16 bits.
      {std::wstring{0x1f600, L'x'}, "\xf0\x9f\x98\x80x"},
      // Two halves in a row are one character; a lone half or no code point is U+FFFD.
      {std::wstring{0xd83d, 0xde00}, "\xf0\x9f\x98\x80"},
      {std::wstring{0xd83d, L'a'}, "\xef\xbf\xbd"
                                   "a"},
      {std::wstring{0xde00}, "\xef\xbf\xbd"},
      {std::wstring{0x110000}, "\xef\xbf\xbd"},
      {std::wstring{static_cast<wchar_t>(-5)}, "\xef\xbf\xbd"},
  };
  for (const Case &c : cases) {
    CTextSelection selection;
    selection.AddText(c.chars.data(), static_cast<int>(c.chars.size()), false, false);
    EXPECT_EQ(ToNSString(&selection), std::optional<std::string>(c.expected));
    EXPECT_EQ(ToNSString(c.chars.data(), static_cast<int>(c.chars.size())), c.expected);
  }
  const wchar_t abc[] = L"abc";
  EXPECT_EQ(ToNSString(abc, 2), "ab");
  EXPECT_EQ(ToNSString(abc, 0), "");
  EXPECT_EQ(ToNSString(abc, -1), "");
  EXPECT_EQ(ToNSString(static_cast<const wchar_t *>(nullptr), 3), "");
}

TEST(EngineTextTest, WideTextForTheEngine) {
  std::wstring wide = L"old contents";
  const wchar_t *p = ToWideChar("A\xf0\x9f\x98\x80", wide);
  ASSERT_EQ(wide.size(), 3u);
  EXPECT_EQ(p, wide.data());
  EXPECT_EQ(wide[0], L'A');
  EXPECT_EQ(wide[1], static_cast<wchar_t>(0x1f600));
  EXPECT_EQ(wide[2], L'\0');

  ToWideChar("", wide);
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0], L'\0');

  ToWideChar("\xff"
             "b",
             wide);
  EXPECT_EQ(wide, (std::wstring{0xfffd, L'b', L'\0'}));
  // Round trip through the engine's width.
  const std::string text = "\xea\xb0\x80 \xf0\x9f\x98\x80 z";
  ToWideChar(text, wide);
  EXPECT_EQ(ToNSString(wide.data(), static_cast<int>(wide.size()) - 1), text);
}

TEST(EngineTextTest, EngineStringsAsUtf8) {
  EXPECT_EQ(ToNSString(static_cast<const GString *>(nullptr)), std::nullopt);
  EXPECT_EQ(ToNSString(std::unique_ptr<GString>()), std::nullopt);
  GString borrowed("caf\xc3\xa9");
  EXPECT_EQ(ToNSString(&borrowed), std::optional<std::string>("caf\xc3\xa9"));
  EXPECT_EQ(borrowed.getLength(), 5); // left to its owner
  EXPECT_EQ(ToNSString(bytes(std::string("ab\0cd", 5))), std::optional<std::string>("ab"));
  EXPECT_EQ(ToNSString(bytes("")), std::optional<std::string>(""));
  // Not UTF-8: nothing, and the owned string is still freed.
  EXPECT_EQ(ToNSString(bytes("caf\xe9")), std::nullopt);
}

TEST(EngineTextTest, PdfTextStrings) {
  zztest::EngineParams params;
  struct Case {
    std::string pdf;
    const char *expected;
  } cases[] = {
      {"AB", "AB"},
      {"", ""},
      {"caf\xe9 na\xefve", "caf\xc3\xa9 na\xc3\xafve"}, // PDFDocEncoding accents
      {std::string("\xfe\xff\x00"
                   "A\x00"
                   "B",
                   6),
       "AB"},
      {std::string("\xfe\xff\xd8\x3d\xde\x00", 6), "\xf0\x9f\x98\x80"}, // a pair in UTF-16
      {std::string("\xff\xfe"
                   "A\x00",
                   4),
       "A"},
      {std::string("\xfe\xff\x00"
                   "A\x00\x00\x00"
                   "B",
                   8),
       "A"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ToUTF8String(bytes(c.pdf)), c.expected);
    const std::unique_ptr<GString> kept = bytes(c.pdf);
    EXPECT_EQ(ToUTF8String(kept.get()), c.expected);
    EXPECT_EQ(kept->getLength(), static_cast<int>(c.pdf.size()));
  }
  EXPECT_EQ(ToUTF8String(static_cast<const GString *>(nullptr)), "");
  EXPECT_EQ(ToUTF8String(std::unique_ptr<GString>()), "");
}

} // namespace
