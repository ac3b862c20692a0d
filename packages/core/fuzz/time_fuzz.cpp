// Millisecond times as the database and peers hand them over: any int64 splits into a
// date-time with every field in its range and formats without fault; inside the span of
// years -9999 to 9999 (and only there) the checked reader accepts it, the split goes back
// to the same milliseconds, later instants split later, and the RFC 3339 text reads back
// as the same calendar date and time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

#include "zelk/core/time.hpp"
#include "zelk/testing/fuzz_check.hpp"

namespace {

namespace core = zelk::core;

using zelk::testing::fuzz::check;

auto key(const core::DateTime& d) { return std::tuple(d.year, d.ordinal, d.hour, d.minute, d.second, d.nanosecond); }

void check_fields(const core::DateTime& d) {
  check(d.ordinal >= 1 && d.ordinal <= 366 && d.hour < 24 && d.minute < 60 && d.second < 60);
  check(d.nanosecond < 1'000'000'000 && d.nanosecond % 1'000'000 == 0);
}

long long number(const std::string& s, size_t from, size_t len) {
  long long n = 0;
  for (size_t i = from; i < from + len; ++i) {
    check(s[i] >= '0' && s[i] <= '9');
    n = n * 10 + (s[i] - '0');
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int64_t ms = 0;
  std::memcpy(&ms, data, size < sizeof ms ? size : sizeof ms);

  const core::DateTime dt = core::datetime_from_ms(ms);
  check_fields(dt);
  const std::string text = core::rfc3339_from_ms(ms);
  const auto checked = core::checked_datetime_from_ms(ms);
  check(checked.has_value() == core::datetime_in_range(ms));
  if (!checked) return 0;
  check(*checked == dt);
  check(core::datetime_to_ms(dt) == ms);
  check(core::datetime_json(dt).size() == 9);
  if (ms < core::kMaxDateTimeMs) check(key(core::datetime_from_ms(ms + 1)) > key(dt));

  // "[-]YYYY-MM-DDThh:mm:ss.mmmZ"
  const core::CivilDate cd = core::civil_date(dt);
  check(cd.month >= 1 && cd.month <= 12 && cd.day >= 1 && cd.day <= 31);
  const size_t sign = text.starts_with('-') ? 1 : 0;
  check(text.size() == sign + 24 && text[sign + 4] == '-' && text[sign + 7] == '-' && text[sign + 10] == 'T' &&
        text.ends_with('Z'));
  check((sign ? -number(text, 1, 4) : number(text, 0, 4)) == cd.year);
  check(number(text, sign + 5, 2) == cd.month && number(text, sign + 8, 2) == cd.day);
  check(number(text, sign + 11, 2) == dt.hour && number(text, sign + 14, 2) == dt.minute &&
        number(text, sign + 17, 2) == dt.second && number(text, sign + 20, 3) == dt.nanosecond / 1'000'000);
  return 0;
}
