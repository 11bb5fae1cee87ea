#include "Lib/Model/Util/LMEngineText.h"

#include <cstring>

#include "Lib/Model/Util/LMStringUtil.h"
#include "facade/DiDAZZezevoHelpers.h"
#include "platform/base/Text.h"
#include "textout/TextSelection.h"
#include "util/GString.h"

namespace {

// Wide characters as code points: a high half followed by a low half is one
// character, anything else that is no code point becomes U+FFFD.
std::string fromWide(const wchar_t *text, int count) {
  std::string out;
  if (!text || count <= 0) return out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto c = static_cast<std::uint32_t>(text[i]);
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < count) {
      const auto d = static_cast<std::uint32_t>(text[i + 1]);
      if (d >= 0xdc00 && d <= 0xdfff) {
        lm::appendUtf8(out, 0x10000 + ((c - 0xd800) << 10) + (d - 0xdc00));
        ++i;
        continue;
      }
    }
    lm::appendUtf8(out, c);
  }
  return out;
}

} // namespace

std::optional<std::string> ToNSString(const CTextSelection *selection) {
  if (!selection) return std::nullopt;
  return fromWide(selection->GetText(), selection->GetTextLength());
}

std::string ToNSString(const wchar_t *text, int count) { return fromWide(text, count); }

const wchar_t *ToWideChar(const std::string &text, std::wstring &wide) {
  wide.clear();
  for (char32_t c : lm::codePoints(text)) wide.push_back(static_cast<wchar_t>(c));
  wide.push_back(L'\0');
  return wide.data();
}

std::wstring wideOf(const std::string &text) {
  std::wstring out;
  ToWideChar(text, out);
  return out;
}

std::optional<std::string> ToNSString(const GString *borrowed) {
  if (!borrowed) return std::nullopt;
  const char *bytes = borrowed->getCString();
  const std::string_view text(bytes, strnlen(bytes, static_cast<std::size_t>(borrowed->getLength())));
  if (!plat::text::isValidUtf8(text)) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> ToNSString(std::unique_ptr<GString> owned) { return ToNSString(owned.get()); }

std::string ToUTF8String(const GString *borrowed) {
  if (!borrowed || borrowed->getLength() == 0) return {};
  GString out;
  // Reads the string only; the helper's signature predates const.
  IOS_PDFZezevo_getUTF8String(const_cast<GString *>(borrowed), &out);
  // Up to a NUL character, as the string form of the engine reads it.
  return lm::validUtf8(out.getCString());
}

std::string ToUTF8String(std::unique_ptr<GString> owned) { return ToUTF8String(owned.get()); }

std::string ownedUTF8(GString *owned) { return ToUTF8String(std::unique_ptr<GString>(owned)); }
