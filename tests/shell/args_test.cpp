/*
 * Checks ArgReader, which turns members of a JSON argument object into typed values or into an
 * exact error text. The first two tests read from one shared table of JSON values, and the last
 * passes an array instead. A failure text names both the key and the command given to the
 * constructor, so the tests compare the whole string.
 */
#include "shell/args.h"

#include <gtest/gtest.h>

namespace ivz {
namespace {

// `big` needs more than 32 bits, so it reads as int64 but is out of range for uint32. The list
// `{1, 2}` becomes a JSON array, while `{{"a", 1}}` becomes an object because its element is a
// pair that starts with a string.
const nlohmann::json kArgs = {
    {"rid", 3},    {"big", 5000000000LL}, {"negative", -2}, {"ratio", 1.5},         {"flag", true},
    {"name", "x"}, {"none", nullptr},     {"list", {1, 2}}, {"object", {{"a", 1}}},
};

TEST(ArgReader, ReadsEachKindAndSaysWhatIsWrong) {
  const ArgReader reader("fetch", kArgs);
  EXPECT_EQ(reader.required<std::uint32_t>("rid").value(), 3u);
  EXPECT_EQ(reader.required<std::int64_t>("big").value(), 5000000000LL);
  EXPECT_EQ(reader.required<int>("negative").value(), -2);
  EXPECT_EQ(reader.required<double>("ratio").value(), 1.5);
  // An integer widens to a double, but the reverse is refused: 1.5 read as uint32 is an error
  // below.
  EXPECT_EQ(reader.required<double>("rid").value(), 3.0);
  EXPECT_TRUE(reader.required<bool>("flag").value());
  EXPECT_EQ(reader.required<std::string>("name").value(), "x");
  EXPECT_EQ(reader.required<std::vector<nlohmann::json>>("list").value().size(), 2u);
  EXPECT_EQ(reader.required<nlohmann::json>("object").value()["a"], 1);

  // A null value counts as missing: `none` is in the table, yet it gets the same text as a key
  // that is absent.
  const struct {
    Result<std::uint32_t> result;
    const char* expected;
  } failures[] = {
      {reader.required<std::uint32_t>("missing"),
       "invalid args `missing` for command `fetch`: missing required key missing"},
      {reader.required<std::uint32_t>("none"),
       "invalid args `none` for command `fetch`: missing required key none"},
      {reader.required<std::uint32_t>("big"),
       "invalid args `big` for command `fetch`: integer 5000000000 out of range"},
      {reader.required<std::uint32_t>("negative"),
       "invalid args `negative` for command `fetch`: integer -2 out of range"},
      {reader.required<std::uint32_t>("ratio"),
       "invalid args `ratio` for command `fetch`: expected an integer, found number"},
      {reader.required<std::uint32_t>("name"),
       "invalid args `name` for command `fetch`: expected an integer, found string"},
  };
  for (const auto& f : failures) EXPECT_EQ(f.result.error(), f.expected);
  EXPECT_EQ(reader.required<bool>("name").error(),
            "invalid args `name` for command `fetch`: expected a boolean, found string");
  EXPECT_EQ(reader.required<std::string>("flag").error(),
            "invalid args `flag` for command `fetch`: expected a string, found boolean");
  EXPECT_EQ(reader.required<std::vector<nlohmann::json>>("object").error(),
            "invalid args `object` for command `fetch`: expected an array, found object");
}

TEST(ArgReader, OptionalKeysMayBeAbsentOrNullButNotIllTyped) {
  const ArgReader reader("download", kArgs);
  // The outer value() opens the Result, which is a success here; the optional inside it is empty.
  EXPECT_FALSE(reader.optional<std::uint64_t>("timeout").value().has_value());
  EXPECT_FALSE(reader.optional<std::uint64_t>("none").value().has_value());
  EXPECT_EQ(reader.optional<std::uint64_t>("rid").value(), 3u);
  EXPECT_EQ(reader.optional<bool>("rid").error(),
            "invalid args `rid` for command `download`: expected a boolean, found number");
}

TEST(ArgReader, ANonObjectArgumentHasNoKeys) {
  // A lookup in something other than an object must end in the ordinary missing-key error, not in
  // an exception from the JSON library.
  const nlohmann::json array = {1, 2};
  EXPECT_EQ(ArgReader("close", array).required<int>("rid").error(),
            "invalid args `rid` for command `close`: missing required key rid");
}

}  // namespace
}  // namespace ivz
