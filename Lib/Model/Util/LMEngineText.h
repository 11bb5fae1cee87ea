// Text between the engine and the player. The engine's wide text holds one
// code point per 4-byte character; the player's text is UTF-8 (LMStringUtil.h),
// so a character outside the Basic Multilingual Plane crosses whole in both
// directions. A wide character that is no code point (a surrogate half left
// alone, a value above U+10FFFF) becomes U+FFFD; two halves in a row are
// joined.
//
// Engine strings: the const forms borrow the string; the std::unique_ptr
// forms take it over and delete it whatever the result.
#pragma once

#include <memory>
#include <optional>
#include <string>

class CTextSelection;
class GString;

// The selection's characters in order; nothing for no selection.
std::optional<std::string> ToNSString(const CTextSelection *selection);
// The first count characters (none for a null buffer or count <= 0).
std::string ToNSString(const wchar_t *text, int count);
// Empties wide and fills it with the text's code points and a terminating 0
// inside it (size = characters + 1); answers its characters, valid while
// wide lives and is not changed.
const wchar_t *ToWideChar(const std::string &text, std::wstring &wide);
// The same wide text as a value (the terminating 0 inside it).
std::wstring wideOf(const std::string &text);

// The bytes up to the first 0 byte read as UTF-8; nothing for no string or
// bytes that are not UTF-8.
std::optional<std::string> ToNSString(const GString *borrowed);
std::optional<std::string> ToNSString(std::unique_ptr<GString> owned);

// A PDF text string (PDFDocEncoding, or UTF-16 with its byte-order mark) as
// UTF-8 through the engine's "UTF-8" map, up to a NUL character; empty for
// no string or an empty one.
std::string ToUTF8String(const GString *borrowed);
std::string ToUTF8String(std::unique_ptr<GString> owned);
// ToUTF8String of a string the engine hands over: deleted here.
std::string ownedUTF8(GString *owned);
