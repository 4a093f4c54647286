// The frame of a call whose arguments carry bytes: what a good frame hands
// the handler, and the exact error of each bad one. Every case is read once
// as one block and as blocks of one byte (a body read in pieces); a good one
// also as the web process's module hands it over: the two lines, then each
// slice as a block of its own, which is moved rather than copied.
#include "shell/framed_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ivz {
namespace {

using nlohmann::json;

CallBody one_block(const std::string& text) { return CallBody(Bytes(text.begin(), text.end())); }

CallBody byte_blocks(const std::string& text) {
  CallBody body;
  for (const char c : text) body.append(Bytes{static_cast<std::uint8_t>(c)});
  return body;
}

// The frame's two lines as one block, then one block per slice.
CallBody slice_blocks(const std::string& text) {
  const auto first = text.find('\n');
  const auto second = text.find('\n', first + 1);
  CallBody body(Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(second + 1)));
  std::size_t at = second + 1;
  for (const std::size_t length : json::parse(text.substr(0, first))) {
    body.append(Bytes(text.begin() + static_cast<std::ptrdiff_t>(at),
                      text.begin() + static_cast<std::ptrdiff_t>(at + length)));
    at += length;
  }
  return body;
}

// As the web process's memory file arrives: the frame's two lines as one
// block, then one block per slice, all of them parts of one shared buffer.
CallBody shared_slices(const std::string& text, const SharedBytes& whole) {
  const auto first = text.find('\n');
  const auto second = text.find('\n', first + 1);
  CallBody body(Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(second + 1)));
  std::size_t at = second + 1;
  for (const std::size_t length : json::parse(text.substr(0, first))) {
    body.append(whole.part(at, length));
    at += length;
  }
  return body;
}

CallBody shared_slices_of(const std::string& text) {
  return shared_slices(text, SharedBytes(Bytes(text.begin(), text.end())));
}

json placeholder(int index) { return {{"__ivz_bytes__", index}}; }

std::string text_of(const SharedBytes& bytes) {
  return std::string(bytes.span().begin(), bytes.span().end());
}

TEST(FramedArgsTest, AGoodFrameGivesTheArgumentsAndEachSliceOnce) {
  struct Case {
    const char* name;
    std::string body;
    json args;
    std::vector<std::pair<json, std::string>> slices;  // placeholder, its bytes
  };
  const Case cases[] = {
      {"one slice",
       "[3]\n{\"d\":{\"__ivz_bytes__\":0}}\nabc",
       {{"d", placeholder(0)}},
       {{placeholder(0), "abc"}}},
      {"two slices, one nested",
       "[2,3]\n{\"a\":{\"__ivz_bytes__\":1},\"b\":[{\"__ivz_bytes__\":0}]}\nxyabc",
       {{"a", placeholder(1)}, {"b", json::array({placeholder(0)})}},
       {{placeholder(0), "xy"}, {placeholder(1), "abc"}}},
      {"an empty slice",
       "[0]\n{\"d\":{\"__ivz_bytes__\":0}}\n",
       {{"d", placeholder(0)}},
       {{placeholder(0), ""}}},
      {"newlines and zeros in the bytes",
       "[3]\n{\"d\":{\"__ivz_bytes__\":0}}\n" + std::string("\n\0\n", 3),
       {{"d", placeholder(0)}},
       {{placeholder(0), std::string("\n\0\n", 3)}}},
      {"no slices at all", "[]\n{\"n\":[1,2]}\n", {{"n", {1, 2}}}, {}},
  };
  for (const auto& c : cases) {
    for (const auto read : {one_block, byte_blocks, slice_blocks, shared_slices_of}) {
      auto framed = read_framed_args("fetch", read(c.body));
      ASSERT_TRUE(framed.ok()) << c.name << ": " << framed.error();
      EXPECT_EQ(framed->args, c.args) << c.name;
      EXPECT_EQ(framed->slices.size(), c.slices.size()) << c.name;
      for (const auto& [named, bytes] : c.slices) {
        auto taken = framed->slices.take(named);
        ASSERT_TRUE(taken.ok() && taken->has_value()) << c.name;
        EXPECT_EQ(text_of(**taken), bytes) << c.name;
        auto again = framed->slices.take(named);
        ASSERT_FALSE(again.ok()) << c.name;
        EXPECT_EQ(again.error(),
                  "byte slice " + named["__ivz_bytes__"].dump() + " was already taken");
      }
    }
  }
}

TEST(FramedArgsTest, SlicesSharedWithTheWebProcessAreHandedOverInPlace) {
  const std::string text =
      "[2,3]\n{\"a\":{\"__ivz_bytes__\":0},\"b\":{\"__ivz_bytes__\":1}}\nxyabc";
  const SharedBytes whole(Bytes(text.begin(), text.end()));
  auto framed = read_framed_args("fetch", shared_slices(text, whole));
  ASSERT_TRUE(framed.ok()) << framed.error();
  const auto slices_at = text.size() - 5;
  auto first = framed->slices.take(placeholder(0));
  auto second = framed->slices.take(placeholder(1));
  ASSERT_TRUE(first.ok() && first->has_value() && second.ok() && second->has_value());
  EXPECT_EQ((*first)->data(), whole.data() + slices_at);
  EXPECT_EQ((*second)->data(), whole.data() + slices_at + 2);
  EXPECT_EQ(text_of(**second), "abc");
}

TEST(FramedArgsTest, ABadFrameIsRefusedWithItsReason) {
  const std::string prefix = "invalid args for command `fetch`: ";
  const struct {
    const char* name;
    std::string body;
    std::string expected;
  } cases[] = {
      {"no line at all", "{\"d\":1}", "the body ends before its argument text"},
      {"no end to the arguments", "[3]\n{\"d\":{\"__ivz_bytes__\":0}}",
       "the body ends before its argument text"},
      {"truncated bytes", "[3]\n{\"d\":{\"__ivz_bytes__\":0}}\nab",
       "the body ends before its byte slices"},
      {"a slice past any body", "[18446744073709551615]\n{\"d\":{\"__ivz_bytes__\":0}}\n",
       "the body ends before its byte slices"},
      {"bytes no slice claims", "[1]\n{\"d\":{\"__ivz_bytes__\":0}}\nab",
       "the body holds bytes after its last slice"},
      {"a placeholder naming a slice that is not there", "[1]\n{\"d\":{\"__ivz_bytes__\":1}}\na",
       "a placeholder names byte slice 1 of 1"},
      {"two placeholders for one slice",
       "[1]\n{\"a\":{\"__ivz_bytes__\":0},\"b\":{\"__ivz_bytes__\":0}}\na",
       "byte slice 0 is named twice"},
      {"a slice no placeholder names", "[1,1]\n{\"a\":{\"__ivz_bytes__\":0}}\nab",
       "byte slice 1 is named by no placeholder"},
      {"arguments that are not an object", "[1]\n[{\"__ivz_bytes__\":0}]\na",
       "the arguments beside byte slices are not a JSON object"},
      {"arguments that are not JSON", "[0]\n{nope\n", "not a JSON value"},
      {"a negative length", "[-1]\n{}\n", "the slice lengths are not a list of byte counts"},
      {"a fractional length", "[1.5]\n{}\nab", "the slice lengths are not a list of byte counts"},
      {"lengths that are not a list", "{}\n{}\n",
       "the slice lengths are not a list of byte counts"},
  };
  for (const auto& c : cases) {
    for (const auto read : {one_block, byte_blocks}) {
      auto framed = read_framed_args("fetch", read(c.body));
      ASSERT_FALSE(framed.ok()) << c.name;
      EXPECT_EQ(framed.error(), prefix + c.expected) << c.name;
    }
  }
}

// A placeholder sent without a frame is only an object: the call has no
// slices, so it reaches no bytes, and the reader says so.
TEST(FramedArgsTest, APlaceholderOfACallWithoutSlicesNamesNothing) {
  ByteSlices none;
  auto forged = none.take(placeholder(0));
  ASSERT_FALSE(forged.ok());
  EXPECT_EQ(forged.error(), "names byte slice 0, which the call did not carry");
  // Anything else is no placeholder, and is left to the reader's own checks.
  for (const json& other :
       {json(0), json::array({0}), json{{"__ivz_bytes__", -1}}, json{{"__ivz_bytes__", "0"}},
        json{{"__ivz_bytes__", 0}, {"more", 1}}}) {
    auto taken = none.take(other);
    ASSERT_TRUE(taken.ok()) << other.dump();
    EXPECT_FALSE(taken->has_value()) << other.dump();
  }
}

}  // namespace
}  // namespace ivz
