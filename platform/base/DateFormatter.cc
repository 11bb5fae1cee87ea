/*
 * Turns times into text and back by a pattern that is compiled once into a list of fields.
 * Creation fails on a bad pattern, so formatting and parsing walk the fields without checking
 * letters again. Formatting converts the Unix time to the formatter's zone and appends one piece
 * per field. Parsing moves a single position through the text, gathers the calendar parts, checks
 * their ranges and lets GLib compute the Unix time. The PDF functions reuse both with fixed
 * patterns and handle only the apostrophes themselves.
 */
#include "platform/base/DateFormatter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <glib.h>

namespace plat {

namespace {

const char *const monthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
const char *const dayNames[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// strchr also finds the terminating zero, so a literal field (letter 0) would count as numeric;
// callers must rule it out first.
bool numeric(char letter) { return std::strchr("yMdHhmsS", letter) != nullptr; }

bool setError(std::string *error, const std::string &m) {
  if (error) *error = m;
  return false;
}

// Splits the pattern into literals and runs of one letter: "yyyy-MM" becomes y with count 4, the
// literal "-" and M with count 2. On failure fields may be partly filled, and the caller drops
// them.
bool compile(const std::string &pattern, std::vector<DateFormatter::Field> &fields, std::string *error) {
  for (std::size_t i = 0; i < pattern.size();) {
    char c = pattern[i];
    if (c == '\'') {
      std::string lit;
      ++i;
      if (i < pattern.size() && pattern[i] == '\'') { // '' is one quote
        fields.push_back({0, 0, "'"});
        ++i;
        continue;
      }
      for (;;) {
        if (i >= pattern.size()) return setError(error, "date pattern \"" + pattern + "\": unterminated quote");
        if (pattern[i] == '\'') {
          // A doubled quote inside quoted text is one quote, so 'o''clock' gives o'clock; a single
          // one ends the literal.
          if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
            lit += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        lit += pattern[i++];
      }
      fields.push_back({0, 0, lit});
      continue;
    }
    // Each other byte becomes its own literal, so a multibyte character is several fields that are
    // written and matched in sequence.
    if (!isLetter(c)) {
      fields.push_back({0, 0, std::string(1, c)});
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < pattern.size() && pattern[j] == c) ++j;
    int n = static_cast<int>(j - i);
    if (!std::strchr("yMdHhmsSaEZ", c))
      return setError(error, "date pattern \"" + pattern + "\": unsupported letter '" + std::string(1, c) + "'");
    // E needs at least three letters, Z allows one to three or five, a just one, M up to four, and
    // d, H, h, m and s up to two. Only y and S have no upper limit here.
    if ((c == 'E' && n < 3) || (c == 'Z' && n == 4) || (c == 'Z' && n > 5) || (c == 'a' && n > 1) ||
        (c == 'M' && n > 4) || (c != 'y' && c != 'S' && c != 'M' && c != 'E' && c != 'Z' && n > 2))
      return setError(error, "date pattern \"" + pattern + "\": unsupported field '" + pattern.substr(i, j - i) + "'");
    fields.push_back({c, n, {}});
    i = j;
  }
  return true;
}

std::string padded(long long v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, v);
  return buf;
}

// The sign is taken first and the rest computed on the absolute value, so both parts stay
// positive: -12600 seconds is 210 minutes, giving "-0330". Seconds within a minute are dropped.
std::string offsetText(int seconds, bool colon, bool zForUtc) {
  if (zForUtc && seconds == 0) return "Z";
  char sign = seconds < 0 ? '-' : '+';
  int a = std::abs(seconds) / 60;
  return std::string(1, sign) + padded(a / 60, 2) + (colon ? ":" : "") + padded(a % 60, 2);
}

// month must be 1 to 12, as it indexes the table. By the century rule February has 28 days in 1900
// and 29 in 2000.
int daysIn(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// Compares without regard to ASCII case and moves pos only on a match, so callers can try one word
// after another. pos must not exceed the text's length, or the unsigned subtraction would wrap.
bool matchWord(std::string_view text, std::size_t &pos, const char *word, std::size_t len) {
  if (text.size() - pos < len || g_ascii_strncasecmp(text.data() + pos, word, len) != 0) return false;
  pos += len;
  return true;
}

} // namespace

// Takes over the caller's reference; copies of the TimeZone share it and the last one releases it.
TimeZone::TimeZone(GTimeZone *z) : zone(z, g_time_zone_unref) {}

TimeZone TimeZone::utc() { return TimeZone(g_time_zone_new_utc()); }
TimeZone TimeZone::local() { return TimeZone(g_time_zone_new_local()); }

TimeZone TimeZone::fixed(int offsetSeconds) {
  return TimeZone(g_time_zone_new_offset(static_cast<gint32>(offsetSeconds)));
}

std::optional<TimeZone> TimeZone::named(const std::string &identifier) {
  GTimeZone *z = g_time_zone_new_identifier(identifier.c_str());
  // Tested before wrapping, so an unknown identifier does not become a TimeZone around null.
  if (!z) return std::nullopt;
  return TimeZone(z);
}

std::optional<DateFormatter> DateFormatter::create(const std::string &pattern, TimeZone zone, std::string *error) {
  std::vector<Field> fields;
  if (!compile(pattern, fields, error)) return std::nullopt;
  return DateFormatter(pattern, std::move(fields), std::move(zone));
}

std::string DateFormatter::format(Date date) const {
  // Milliseconds, rounded: what the fraction fields can show.
  double ms = std::round(date.sinceEpoch * 1000.0);
  // Refuses NaN, infinities and huge values before the cast to an integer, which would be
  // undefined for them.
  if (!std::isfinite(ms) || std::fabs(ms) > 2.5e14) return "";
  long long total = static_cast<long long>(ms);
  // Rounds down rather than towards zero, so millis stays 0 to 999 before 1970 too: a total of -1
  // gives secs -1 and millis 999.
  long long secs = total >= 0 ? total / 1000 : -((-total + 999) / 1000);
  int millis = static_cast<int>(total - secs * 1000);
  GDateTime *utc = g_date_time_new_from_unix_utc(secs);
  // GLib returns null for times outside its years 1 to 9999, and the result is then empty text.
  if (!utc) return "";
  GDateTime *dt = g_date_time_to_timezone(utc, zone.glib());
  g_date_time_unref(utc);
  if (!dt) return "";
  std::string out;
  for (const Field &f : fields) {
    switch (f.letter) {
    case 0: out += f.literal; break;
    case 'y': {
      int y = g_date_time_get_year(dt);
      // For the year 2005, yy gives "05", y gives "2005" and yyyyy gives "02005".
      out += f.count == 2 ? padded(y % 100, 2) : padded(y, f.count);
      break;
    }
    case 'M': {
      int m = g_date_time_get_month(dt);
      if (f.count >= 4) {
        out += monthNames[m - 1];
      } else if (f.count == 3) {
        out += std::string(monthNames[m - 1], 3);
      } else {
        out += padded(m, f.count);
      }
      break;
    }
    case 'd': out += padded(g_date_time_get_day_of_month(dt), f.count); break;
    case 'H': out += padded(g_date_time_get_hour(dt), f.count); break;
    case 'h': {
      // Hours 0 and 12 both leave 0 and are shown as 12; 13 becomes 1.
      int h = g_date_time_get_hour(dt) % 12;
      out += padded(h == 0 ? 12 : h, f.count);
      break;
    }
    case 'm': out += padded(g_date_time_get_minute(dt), f.count); break;
    case 's': out += padded(g_date_time_get_second(dt), f.count); break;
    case 'S': {
      // Cuts digits off instead of rounding: with 678 ms, SS gives "67" and SSSSS gives "67800".
      std::string digits = padded(millis, 3);
      if (f.count <= 3) {
        out += digits.substr(0, static_cast<std::size_t>(f.count));
      } else {
        out += digits + std::string(static_cast<std::size_t>(f.count - 3), '0');
      }
      break;
    }
    case 'a': out += g_date_time_get_hour(dt) < 12 ? "AM" : "PM"; break;
    case 'E': {
      // GLib numbers the weekdays from 1 for Monday to 7 for Sunday, which is the table's order.
      const char *name = dayNames[g_date_time_get_day_of_week(dt) - 1];
      out += f.count >= 4 ? std::string(name) : std::string(name, 3);
      break;
    }
    case 'Z': {
      // GLib gives the offset in microseconds.
      int off = static_cast<int>(g_date_time_get_utc_offset(dt) / G_TIME_SPAN_SECOND);
      out += offsetText(off, f.count == 5, f.count == 5);
      break;
    }
    }
  }
  g_date_time_unref(dt);
  return out;
}

std::optional<Date> DateFormatter::parse(std::string_view text, std::string *error) const {
  // Parts the pattern does not name keep these defaults, the start of 1970-01-01. In hour12 and
  // pm, -1 means not read.
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, hour12 = -1, pm = -1;
  double fraction = 0;
  std::optional<int> offset;
  std::size_t pos = 0;
  auto fail = [&](const std::string &why) -> std::optional<Date> {
    setError(error, "date \"" + std::string(text) + "\" does not fit \"" + source + "\": " + why);
    return std::nullopt;
  };
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field &f = fields[i];
    if (f.letter == 0) {
      // pos is at most the text's length, so substr does not throw; at the end of the text it
      // gives a shorter piece, which fails to match.
      if (text.substr(pos, f.literal.size()) != f.literal) return fail("expected \"" + f.literal + "\"");
      pos += f.literal.size();
      continue;
    }
    // MMM and MMMM are names and go to the switch further down.
    if (numeric(f.letter) && !(f.letter == 'M' && f.count >= 3)) {
      // Next to another numeric field the width is fixed; else 1 to 9 digits.
      bool fixed = i + 1 < fields.size() && fields[i + 1].letter && numeric(fields[i + 1].letter) &&
                   !(fields[i + 1].letter == 'M' && fields[i + 1].count >= 3);
      // With yyyyMMdd, "20200102" splits into 2020, 01 and 02 because the first two fields are
      // fixed. An unfixed field stops at 9 digits, which still fit an int.
      std::size_t start = pos, maxLen = fixed ? static_cast<std::size_t>(f.count) : 9;
      while (pos < text.size() && pos - start < maxLen && isDigit(text[pos])) ++pos;
      std::size_t len = pos - start;
      if (len == 0 || (fixed && len != maxLen)) return fail("expected digits");
      long long v = std::stoll(std::string(text.substr(start, len)));
      switch (f.letter) {
      case 'y':
        // Only exactly two digits get a century; "2024" read by yy stays 2024.
        if (f.count == 2 && len == 2) {
          // The century that puts the year within 80 years back and 20 ahead.
          GDateTime *now = g_date_time_new_now_utc();
          int thisYear = g_date_time_get_year(now);
          g_date_time_unref(now);
          // If this year is 2025 the window is 1946 to 2045: 46 starts as 2046 and drops to 1946,
          // while 45 stays 2045.
          int y = 2000 + static_cast<int>(v);
          while (y > thisYear + 20) y -= 100;
          while (y <= thisYear - 80) y += 100;
          year = y;
        } else {
          year = static_cast<int>(v);
        }
        break;
      case 'M': month = static_cast<int>(v); break;
      case 'd': day = static_cast<int>(v); break;
      case 'H': hour = static_cast<int>(v); break;
      case 'h': hour12 = static_cast<int>(v); break;
      case 'm': minute = static_cast<int>(v); break;
      case 's': second = static_cast<int>(v); break;
      // The number of digits sets the scale, so leading zeros count: "25" is 0.25 and "025" is
      // 0.025.
      case 'S': fraction = static_cast<double>(v) / std::pow(10.0, static_cast<double>(len)); break;
      }
      continue;
    }
    switch (f.letter) {
    case 'M': {
      int found = 0;
      for (int m = 0; m < 12 && !found; ++m) {
        if (f.count >= 4 ? matchWord(text, pos, monthNames[m], std::strlen(monthNames[m]))
                         : matchWord(text, pos, monthNames[m], 3))
          found = m + 1;
      }
      if (!found) return fail("expected a month name");
      month = found;
      break;
    }
    case 'E': {
      // The weekday must be a known name, but it has no influence on the resulting date.
      bool found = false;
      for (const char *name : dayNames) {
        if (f.count >= 4 ? matchWord(text, pos, name, std::strlen(name)) : matchWord(text, pos, name, 3)) {
          found = true;
          break;
        }
      }
      if (!found) return fail("expected a weekday name");
      break;
    }
    case 'a':
      if (matchWord(text, pos, "AM", 2)) {
        pm = 0;
      } else if (matchWord(text, pos, "PM", 2)) {
        pm = 1;
      } else {
        return fail("expected AM or PM");
      }
      break;
    case 'Z': {
      // The count of Z letters plays no part in reading: "Z", "GMT", "UTC", "+0900", "+09:00" and
      // "GMT+09:00" all fit.
      if (matchWord(text, pos, "Z", 1)) {
        offset = 0;
        break;
      }
      bool named = matchWord(text, pos, "GMT", 3) || matchWord(text, pos, "UTC", 3);
      if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) {
        if (!named) return fail("expected a zone offset");
        offset = 0;
        break;
      }
      int sign = text[pos++] == '-' ? -1 : 1;
      // Reads exactly two digits and moves pos only when both are there.
      auto two = [&](int &out) {
        if (text.size() - pos < 2 || !isDigit(text[pos]) || !isDigit(text[pos + 1])) return false;
        out = (text[pos] - '0') * 10 + (text[pos + 1] - '0');
        pos += 2;
        return true;
      };
      int hh, mm;
      if (!two(hh)) return fail("expected a zone offset");
      if (pos < text.size() && text[pos] == ':') ++pos;
      if (!two(mm)) return fail("expected a zone offset");
      if (hh > 23 || mm > 59) return fail("zone offset out of range");
      // The sign covers hours and minutes alike: "-0330" is -(3 * 3600 + 30 * 60), or -12600.
      offset = sign * (hh * 3600 + mm * 60);
      break;
    }
    }
  }
  if (pos != text.size()) return fail("text left over");
  // An h field takes precedence over an H field. 12 AM becomes 0, 12 PM becomes 12 and 3 PM
  // becomes 15; without a marker the hour counts as AM.
  if (hour12 >= 0) {
    if (hour12 < 1 || hour12 > 12) return fail("hour out of range");
    hour = hour12 % 12 + (pm == 1 ? 12 : 0);
  } else if (pm == 1 && hour < 12) {
    // An H hour with PM is raised only below 12, so 3 becomes 15 and 15 stays.
    hour += 12;
  }
  if (year < 1 || year > 9999) return fail("year out of range");
  if (month < 1 || month > 12) return fail("month out of range");
  // Must follow the month check, since daysIn indexes its table by month.
  if (day < 1 || day > daysIn(year, month)) return fail("day out of range");
  if (hour > 23 || minute > 59 || second > 59) return fail("time out of range");
  // Tests whether an offset was read, not its value, so an explicit UTC offset of 0 still
  // overrides the formatter's zone. Both branches yield a reference of our own, released right
  // after use.
  GTimeZone *z = offset ? g_time_zone_new_offset(*offset) : g_time_zone_ref(zone.glib());
  GDateTime *dt = g_date_time_new(z, year, month, day, hour, minute, second);
  g_time_zone_unref(z);
  if (!dt) return fail("no such time");
  // GLib was given whole seconds, so the fraction is added here.
  double result = static_cast<double>(g_date_time_to_unix(dt)) + fraction;
  g_date_time_unref(dt);
  return Date{result};
}

std::string formatPdfDate(Date date, const TimeZone &zone) {
  std::optional<DateFormatter> f = DateFormatter::create("yyyyMMddHHmmssZZZ", zone);
  std::string t = f->format(date);
  // Formatting gives empty text for a time it cannot show, and there is then no zone to split off.
  if (t.size() < 5) return "";
  // ZZZ always writes five characters, even for UTC: "+0900" is cut into "+09" and "00" for the
  // apostrophes.
  std::string z = t.substr(t.size() - 5);
  return "D:" + t.substr(0, t.size() - 5) + z.substr(0, 3) + "'" + z.substr(3) + "'";
}

std::optional<Date> parsePdfDate(std::string_view text, std::string *error) {
  std::string plain;
  for (char c : text) {
    if (c != '\'') plain += c;
  }
  // Built once, on the first call. The pattern demands an offset in the text, so the UTC zone
  // given here does not affect a successful result.
  static const std::optional<DateFormatter> f = DateFormatter::create("'D':yyyyMMddHHmmssZZ", TimeZone::utc());
  return f->parse(plain, error);
}

} // namespace plat
