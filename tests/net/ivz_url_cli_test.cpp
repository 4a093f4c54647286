// Runs the ivz-url program the way a conformance script does.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

struct CliRun {
  int status;
  std::string out;
};

std::string quote(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

CliRun run(const std::vector<std::string>& args) {
  std::string command = std::string(IVZ_BINARY_DIR) + "/ivz-url";
  for (const std::string& arg : args) command += " " + quote(arg);
  command += " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(IvzUrlCli, ParsePrintsEveryComponentInOrder) {
  CliRun r = run({"parse", "../x?y#z", "https://User:pw@EXAMPLE.com:8080/a/b"});
  ASSERT_EQ(r.status, 0);
  auto json = nlohmann::ordered_json::parse(r.out);
  std::vector<std::string> keys;
  for (auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"href", "origin", "protocol", "username", "password", "host",
                                      "hostname", "port", "pathname", "search", "hash"}));
  EXPECT_EQ(json["href"], "https://User:pw@example.com:8080/x?y#z");
  EXPECT_EQ(json["origin"], "https://example.com:8080");
  EXPECT_EQ(json["host"], "example.com:8080");
  EXPECT_EQ(json["pathname"], "/x");
}

TEST(IvzUrlCli, AnswersWithExitZero) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"parse", "http://[::1"}, "{\"failure\":true}\n"},
      {{"parse", "x", "not a base"}, "{\"failure\":true}\n"},
      {{"parse", "relative"}, "{\"failure\":true}\n"},
      {{"match", "https://api.example/*", "https://api.example/v1?x"}, "true\n"},
      {{"match", "https://api.example/*", "https://api.example.evil/"}, "false\n"},
      {{"match", "https://api.example/*", "not a url"}, "false\n"},
      {{"scope", "https://api.example/", "https://api.example/a?b#c"}, "true\n"},
      {{"match", "https://api.example/", "https://api.example/a?b#c"}, "false\n"},
  };
  for (const Case& c : cases) {
    CliRun r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
  }
}

TEST(IvzUrlCli, PatternErrorsAreJson) {
  CliRun r = run({"match", "https://api.example/(", "https://api.example/"});
  ASSERT_EQ(r.status, 0);
  auto json = nlohmann::json::parse(r.out);
  ASSERT_TRUE(json.contains("error"));
  EXPECT_FALSE(json["error"].get<std::string>().empty());
}

TEST(IvzUrlCli, MalformedCommandLinesExitTwo) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"parse"}, {"parse", "a", "b", "c"}, {"match", "p"}, {"frobnicate", "x"}}) {
    CliRun r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
