/*
 * Makes the identifier and date texts for PDF documents, and the default record, whose constructor
 * takes a fresh identifier and the main screen's size.
 */
#include "Lib/Model/Param/LMDocumentMakeParam.h"

#include <mutex>
#include <random>

#include "platform/graphics/Screen.h"

std::string CreatePDFID() {
  // Seeded once from the system's entropy, never from the time, and never
  // touching the process's own generator.
  static std::mutex lock;
  static std::mt19937_64 generator{std::random_device{}()};
  static constexpr char alphabet[] = "123456789abcdef";
  std::string id(32, '1');
  // All callers share one generator and each pick advances it, so the picks are made under the
  // lock.
  std::lock_guard<std::mutex> hold(lock);
  // Both ends count: 0 to 14 covers the 15 characters and leaves out the terminating null at index
  // 15.
  std::uniform_int_distribution<int> pick(0, 14);
  for (char &c : id) c = alphabet[pick(generator)];
  return id;
}

std::string GetPDFDateNSString(std::optional<plat::Date> date) {
  return GetPDFDateNSString(date, plat::TimeZone::local());
}

std::string GetPDFDateNSString(std::optional<plat::Date> date, const plat::TimeZone &zone) {
  std::optional<plat::DateFormatter> f = plat::DateFormatter::create("yyyyMMddHHmmssZZZ", zone);
  if (!f) return "D:";
  const std::string t = f->format(date.value_or(plat::Date::now()));
  // "+HHMM" at the end becomes "+HH'MM'".
  const std::size_t n = t.size();
  auto digit = [&](std::size_t i) { return t[i] >= '0' && t[i] <= '9'; };
  // A text ending in +0530 is cut before its last two digits and ends in +05'30'; other endings
  // stay as formatted.
  if (n >= 5 && (t[n - 5] == '+' || t[n - 5] == '-') && digit(n - 4) && digit(n - 3) && digit(n - 2) && digit(n - 1)) {
    return "D:" + t.substr(0, n - 2) + "'" + t.substr(n - 2) + "'";
  }
  return "D:" + t;
}

LMDocumentMakeParam::LMDocumentMakeParam() : type_("pdf"), ids_(CreatePDFID()) {
  mediaSize_ = plat::Screen::main().frame().size;
}
