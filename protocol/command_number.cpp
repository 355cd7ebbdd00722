/*
 * Parses numbers in command text three ways: a strict whole number that must fill the text, a
 * lenient 32-bit read of the leading number, and a strict decimal read as thousandths. Both strict
 * readers allow blanks around the number and leave the output unchanged when they refuse.
 */
#include "protocol/command_number.h"

#include <cstdlib>

#include "common/line_reader.h"

bool ReadWholeNumber(const char* text, NumberSign sign, i64* value) {
  const char* start = SkipLineBlanks(text);
  const char* digits = start;
  if (sign == NumberSign::Allowed && (*digits == '+' || *digits == '-')) ++digits;
  // A digit first: strtoll would take a sign where none may stand, and an
  // empty text for 0.
  if (*digits < '0' || *digits > '9') return false;
  char* end = nullptr;
  const long long number = std::strtoll(start, &end, 10);
  // Blanks may follow the digits; anything else refuses the whole text.
  if (*SkipLineBlanks(end) != 0) return false;
  *value = static_cast<i64>(number);
  return true;
}

i32 ReadNumber(const char* text) {
  const long long value = std::strtoll(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<i32>(value);
}

bool ReadThousandths(const char* text, i64* thousandths) {
  constexpr i64 WholeMax = 1000000000000000;  // 10^15
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const char* p = SkipLineBlanks(text);
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  bool digits = false;
  i64 whole = 0;
  for (; isDigit(*p); ++p) {
    digits = true;
    // Once whole reaches 10^14, any further digit pins it at 10^15, so whole * 1000 plus the
    // fraction stays near 10^18, inside i64.
    whole = whole >= WholeMax / 10 ? WholeMax : whole * 10 + (*p - '0');
  }
  i64 fraction = 0;
  i32 places = 0;
  if (*p == '.') {
    for (++p; isDigit(*p); ++p) {
      digits = true;
      if (places < 3) {
        fraction = fraction * 10 + (*p - '0');
        ++places;
      }
    }
  }
  if (!digits || *SkipLineBlanks(p) != 0) return false;
  // Pads a short fraction to three places: "0.5" keeps 5 after one place and becomes 500.
  for (; places < 3; ++places) fraction *= 10;
  const i64 value = (whole > WholeMax ? WholeMax : whole) * 1000 + fraction;
  *thousandths = negative ? -value : value;
  return true;
}
