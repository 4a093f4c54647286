/*
 * Checks the script that carries a page's calls to the host, and the form replies take on the way
 * back. The C++ tests look directly at the generated text, the channel marks header and the
 * status, type and text of a reply. How the script behaves is left to Node: run_harness writes the
 * script to a temporary file and hands its path to a harness. Those tests are skipped where node
 * cannot be run.
 */
#include "shell/page_transport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "shell/command_bridge.h"

namespace ivz {
namespace {

// The key has to appear as a quoted string. It consists of 'a' alone, so an '@' found in the
// script cannot have come from it.
TEST(PageTransport, CarriesTheKeyAndNoPlaceholder) {
  const std::string key(64, 'a');
  const auto script = page_transport_script(key);
  EXPECT_NE(script.find("\"" + key + "\""), std::string::npos);
  EXPECT_EQ(script.find('@'), std::string::npos);
}

TEST(PageTransport, ChannelMarksHeader) {
  IpcReply reply{Reply(nlohmann::json()), {{3, 5}, {4, 0}}};
  EXPECT_EQ(format_channel_marks_header(reply), "3=5,4=0");
  reply.marks.clear();
  EXPECT_EQ(format_channel_marks_header(reply), "");
}

// Runs one Node harness against the script; its exit status is the verdict.
int run_harness(const std::string& harness_name) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  const auto dir =
      std::filesystem::temp_directory_path() / ("ivz-transport-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto script_path = dir / "transport.js";
  // The unnamed stream is closed at the end of this statement, so the whole script is on disk
  // before node opens it.
  std::ofstream(script_path) << page_transport_script(std::string(64, 'k'));
  const std::string harness = std::string(IVZ_SOURCE_DIR) + "/tests/shell/" + harness_name;
  const std::string command = "node " + harness + " " + script_path.string();
  const int status = std::system(command.c_str());
  std::filesystem::remove_all(dir);
  return status;
}

// The script's own behaviour (ordering, replies, bytes, errors) is exercised
// by Node against a stand-in fetch.
TEST(PageTransport, EveryReplyHasOneShapeOnBothRoads) {
  // "b" goes in first because plain nlohmann::json sorts its keys: a conversion to it on the way
  // would give "a" first and fail the case.
  nlohmann::ordered_json ordered;
  ordered["b"] = 1;
  ordered["a"] = 2;
  const struct {
    const char* name;
    CommandResult result;
    unsigned status;
    std::string_view type;
    std::string text;
  } cases[] = {
      {"JSON", Reply(nlohmann::json{{"a", 1}}), 200, "application/json", R"({"a":1})"},
      {"ordered JSON keeps its order", Reply(ordered), 200, "application/json", R"({"b":1,"a":2})"},
      {"bytes cross on their own", Reply(Bytes{1, 2}), 200, "application/octet-stream", ""},
      {"an error", make_error("no such body"), 400, "text/plain; charset=utf-8", "no such body"},
  };
  for (const auto& c : cases) {
    const auto shape = reply_shape(IpcReply{c.result, {}});
    EXPECT_EQ(shape.status, c.status) << c.name;
    EXPECT_EQ(shape.type, c.type) << c.name;
    EXPECT_EQ(shape.text, c.text) << c.name;
  }
}

TEST(PageTransport, BehavesAsThePageExpects) {
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  EXPECT_EQ(run_harness("page_transport_harness.mjs"), 0);
}

// The same script where the web process's module gave it its function.
TEST(PageTransport, TakesTheModulesRoadForBytes) {
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  EXPECT_EQ(run_harness("page_transport_shared_harness.mjs"), 0);
}

}  // namespace
}  // namespace ivz
