#include "host/percent_decode.h"

#include <gtest/gtest.h>

namespace ivz {
namespace {

TEST(PercentDecode, DecodesOnceAndReplacesIllFormedUtf8) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/assets/index-x0.js", "/assets/index-x0.js"},
      {"/a%2Db", "/a-b"},
      {"/a%252F", "/a%2F"},  // once only
      {"/caf%C3%A9", "/caf\xC3\xA9"},
      {"/caf\xC3\xA9", "/caf\xC3\xA9"},
      {"/%", "/%"},
      {"/%4", "/%4"},
      {"/%zz", "/%zz"},
      {"/%FF", "/\xEF\xBF\xBD"},
      {"/%C3", "/\xEF\xBF\xBD"},
      {"/%C3x", "/\xEF\xBF\xBDx"},
      {"/%E2%82", "/\xEF\xBF\xBD"},         // truncated sequence: one replacement
      {"/%ED%A0%80", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"/%C0%AF", "/\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong "/"
      {"/%F4%90%80%80", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"/%F0%9F%91%8B", "/\xF0\x9F\x91\x8B"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(percent_decode_utf8(input), expected) << input;
  }
}

}  // namespace
}  // namespace ivz
