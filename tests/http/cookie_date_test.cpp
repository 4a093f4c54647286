#include "http/cookie_date.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "http/utc_time.h"

namespace ivz::http {
namespace {

std::optional<std::string> parsed(std::string_view text) {
  const auto time = parse_cookie_date(text);
  if (!time) return {};
  return format_utc_instant(*time);
}

TEST(CookieDate, ReadsTheFormsServersSend) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37Z"},
      {"Sunday, 06-Nov-94 08:49:37 GMT", "1994-11-06T08:49:37Z"},
      {"Sun Nov  6 08:49:37 1994", "1994-11-06T08:49:37Z"},
      {"06 NOVEMBER 1994 8:9:7", "1994-11-06T08:09:07Z"},
      {"1994 Nov 06 08:49:37", "1994-11-06T08:49:37Z"},
      // The time is tried first, then the day of month, the month, the year.
      {"1:2:3 4 jan 2020", "2020-01-04T01:02:03Z"},
      {"01 Jan 1601 00:00:00", "1601-01-01T00:00:00Z"},
      {"31 Dec 9999 23:59:59", "9999-12-31T23:59:59Z"},
      {"29 Feb 2020 12:00:00", "2020-02-29T12:00:00Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

TEST(CookieDate, TwoDigitYearsFallInto1970To2069) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"01 Jan 70 00:00:00", "1970-01-01T00:00:00Z"},
      {"01 Jan 99 00:00:00", "1999-01-01T00:00:00Z"},
      {"01 Jan 00 00:00:00", "2000-01-01T00:00:00Z"},
      {"01 Jan 69 00:00:00", "2069-01-01T00:00:00Z"},
      {"01 Jan 0070 00:00:00", "1970-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

TEST(CookieDate, JunkAroundAndAfterTokensIsSkipped) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"xxSun, 06th Nov 1994 08:49:37 GMTxx", "1994-11-06T08:49:37Z"},
      {"06th Nov 1994AD 08:49:37abc", "1994-11-06T08:49:37Z"},
      // "." is a delimiter: the fraction is a token of its own.
      {"22-AUG-1993 10:59:12.82", "1993-08-22T10:59:12Z"},
      {";;06;Nov;1994;08:49:37;;", "1994-11-06T08:49:37Z"},
      // Bytes above 0x7F belong to tokens; a day may be followed by any non-digit.
      {"06\x80 Nov 1994 08:49:37", "1994-11-06T08:49:37Z"},
      // Once the day is found, a later number is the year; the rest is ignored.
      {"06 Nov 1994 08:49:37 2001 99", "1994-11-06T08:49:37Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

TEST(CookieDate, MissingOrOutOfRangeFieldsAbort) {
  const std::string_view cases[] = {
      "",
      "06 Nov 1994",            // no time
      "Nov 1994 08:49:37",      // no day of month
      "06 1994 08:49:37",       // no month (1994 is the year, 06 the day)
      "06 Nov 08:49:37",        // no year
      "06 Nov 5 08:49:37",      // a year has two to four digits
      "06 Nov 19940 08:49:37",  // five digits are no year
      "006 Nov 1994 08:49:37",  // three digits are no day
      "06 Nov 1994 008:49:37",  // nor a time field
      "00 Nov 1994 08:49:37",   // day 0
      "32 Nov 1994 08:49:37",   // day 32
      "06 Nov 1994 24:00:00",   // hour 24
      "06 Nov 1994 23:60:00",   // minute 60
      "06 Nov 1994 23:59:60",   // second 60
      "31 Dec 1600 23:59:59",   // before 1601
      "31 Feb 2020 00:00:00",   // no such date
      "29 Feb 2021 00:00:00",   // not a leap year
      "06 No 1994 08:49:37",    // a month needs its three letters
  };
  for (std::string_view input : cases) EXPECT_EQ(parsed(input), std::nullopt) << input;
}

TEST(UtcTime, WritesBothTextForms) {
  const auto time = make_utc_time(1994, 11, 6, 8, 49, 37);
  ASSERT_TRUE(time);
  EXPECT_EQ(format_imf_fixdate(*time), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(format_utc_instant(*time), "1994-11-06T08:49:37Z");
  EXPECT_EQ(parse_utc_instant("1994-11-06T08:49:37Z"), time);
  EXPECT_EQ(format_imf_fixdate(*make_utc_time(1601, 1, 1, 0, 0, 0)),
            "Mon, 01 Jan 1601 00:00:00 GMT");
  EXPECT_EQ(format_utc_instant(kLatestUtcTime), "9999-12-31T23:59:59Z");
  EXPECT_EQ(add_seconds_clamped(*time, std::numeric_limits<std::int64_t>::max()), kLatestUtcTime);
  EXPECT_EQ(add_seconds_clamped(*time, 60), *time + std::chrono::seconds(60));
}

TEST(UtcTime, ReadsOnlyTheInstantFormItWrites) {
  const std::string_view cases[] = {
      "1994-11-06 08:49:37Z",   "1994-11-06T08:49:37",  "1994-11-06T08:49:37+00:00",
      "1994-11-06T08:49:37.5Z", "94-11-06T08:49:37Z",   "1994-02-30T08:49:37Z",
      "1994-11-06T24:00:00Z",   "1994-11-06t08:49:37z", "+994-11-06T08:49:37Z",
  };
  for (std::string_view input : cases) EXPECT_EQ(parse_utc_instant(input), std::nullopt) << input;
}

}  // namespace
}  // namespace ivz::http
