// The ivz-cookies tool as a process: its line protocol, its saves and loads,
// and a save killed in the middle, which must leave the previous file whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "http/cookie_file.h"

// Runs the ivz-cookies program as a child process and judges it by its exit status, its output and
// the files it leaves. Commands go in through a file, and both output streams are read back from
// files once the child has been reaped. Each run is a new process, so cookies pass from one to the
// next only through a saved file. The last test watches the directory while a large save is under
// way and kills the child in the middle of it.
extern char** environ;

namespace ivz::http {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Starts ivz-cookies reading `input` (a file) and writing to `output` and `errors`.
pid_t start_tool(const fs::path& input, const fs::path& output, const fs::path& errors) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These opens take place in the child before the program starts, so the test's own standard
  // streams stay as they are.
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string program = std::string(IVZ_BINARY_DIR) + "/ivz-cookies";
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  // posix_spawn returns the error number itself instead of setting errno, so the result is
  // compared with 0.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << program;
  return pid;
}

class IvzCookiesCli : public testing::Test {
 protected:
  struct Run {
    int status;
    std::string out;
    std::string err;
  };

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ivz-cookies-cli-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Blocks until the tool ends. Its output goes to files, not pipes, so a long answer cannot fill
  // a buffer and stall the child while the test waits.
  Run run(std::string_view input) {
    std::ofstream(dir_ / "in", std::ios::binary) << input;
    const pid_t pid = start_tool(dir_ / "in", dir_ / "out", dir_ / "err");
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and is reported as -1, which no test accepts as
    // success.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir_ / "out"),
            read_file(dir_ / "err")};
  }

  fs::path dir_;
};

TEST_F(IvzCookiesCli, AnswersEachGetWithOneLine) {
  const Run r =
      run("set https://api.example.com/v1/login sid=abc; Path=/; Secure; HttpOnly\n"
          "set https://api.example.com/v1/login pref=a b; Domain=example.com\n"
          "set https://api.example.com/v1/login evil=1; Domain=other.org\n"
          "get https://api.example.com/v1/items\n"
          "get http://www.example.com/v1/\n"
          "get https://other.org/\n"
          "\n"
          "set https://api.example.com/ sid=; Max-Age=0; Path=/\r\n"
          "get https://api.example.com/v1/x\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // Four gets, four lines. The first lists pref before sid because its default path /v1 is longer
  // than /. Plain http to www matches only the domain cookie pref. The third line is empty since
  // the cookie for other.org was rejected, and the last lacks sid, which Max-Age=0 removed despite
  // the CRLF ending. The blank input line prints nothing.
  EXPECT_EQ(r.out, "pref=a b; sid=abc\npref=a b\n\npref=a b\n");
}

TEST_F(IvzCookiesCli, SavesAndLoadsTheCookieFile) {
  const fs::path file = dir_ / ".cookies";
  Run r =
      run("set https://h.example/ keep=1; Max-Age=3600\n"
          "set https://h.example/ session=2\n"
          "save " +
          file.string() + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto cookies = parse_cookie_file(read_file(file));
  ASSERT_TRUE(cookies);
  ASSERT_EQ(cookies->size(), 1u);
  EXPECT_EQ((*cookies)[0].raw.name, "keep");

  // A second process starts with an empty jar, so the cookie it prints can only have come from the
  // file.
  r = run("load " + file.string() + "\nget https://h.example/\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "keep=1\n");
}

TEST_F(IvzCookiesCli, ReportsBadLinesAndFailuresAndGoesOn) {
  const fs::path garbage = dir_ / "garbage";
  std::ofstream(garbage) << "not json";
  std::string input = "frobnicate\nset\n";
  input += "load " + garbage.string() + "\n";
  input += "load " + (dir_ / "missing").string() + "\n";
  input += "save " + (garbage / ".cookies").string() + "\n";  // a file is no directory
  input += "set https://h.example/ a=1\nget https://h.example/\n";
  const Run r = run(input);
  // The status remembers the earlier failures although the last two commands succeed.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "a=1\n");
  EXPECT_NE(r.err.find("unknown command: frobnicate"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("not a cookie file: " + garbage.string() + " (not a JSON array)"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("could not save"), std::string::npos) << r.err;
}

// A temporary file of a save in `dir` that has data in it, if any.
std::optional<fs::path> partial_save(const fs::path& dir) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    // The save may rename its file between the listing and the size query. A failed file_size
    // returns the largest possible value, which is above zero, so the error has to be tested as
    // well, and after the call.
    if (name.starts_with(".cookies.tmp-") && entry.file_size(error) > 0 && !error) {
      return entry.path();
    }
  }
  return {};
}

TEST_F(IvzCookiesCli, ASaveKilledMidWriteLeavesThePreviousFileWhole) {
  const fs::path jar_dir = dir_ / "jar";
  fs::create_directories(jar_dir);
  const fs::path file = jar_dir / ".cookies";
  ASSERT_EQ(
      run("set https://h.example/ previous=1; Max-Age=3600\nsave " + file.string() + "\n").status,
      0);
  const std::string previous = read_file(file);
  ASSERT_TRUE(parse_cookie_file(previous));

  // A jar of tens of megabytes takes a while to write and flush; the child is
  // killed once its temporary file has data. Should a save ever finish before
  // the kill lands, the run is repeated with a larger jar, up to 80,000
  // cookies (about 41 MB, within what the reader takes).
  bool killed_mid_write = false;
  for (int attempt = 0; attempt < 8 && !killed_mid_write; ++attempt) {
    // The shift stops at 2, giving 20,000, then 40,000, then 80,000 cookies for every later
    // attempt.
    const int cookies = 20'000 << std::min(attempt, 2);
    {
      std::ofstream in(dir_ / "big", std::ios::binary);
      const std::string value(400, 'v');
      // Spreading the cookies over 1000 hosts keeps each domain small: 80,000 cookies make 80 for
      // each host.
      for (int i = 0; i < cookies; ++i) {
        in << "set https://h" << i % 1000 << ".example/ c" << i << "=" << value
           << "; Max-Age=3600\n";
      }
      in << "save " << file.string() << "\n";
    }
    const pid_t pid = start_tool(dir_ / "big", "/dev/null", dir_ / "err");
    int status = 0;
    for (;;) {
      if (partial_save(jar_dir)) {
        ::kill(pid, SIGKILL);
        // Reaping the child before the file is read ensures that nothing is still writing.
        waitpid(pid, &status, 0);
        break;
      }
      if (waitpid(pid, &status, WNOHANG) == pid) break;  // finished first
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const std::string after = read_file(file);
    // Death by the signal is not enough: the kill may land just after the rename, when the new
    // file is already in place. Only a temporary file that is still there shows that the save was
    // cut short.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && partial_save(jar_dir)) {
      killed_mid_write = true;
      EXPECT_EQ(after, previous);
    } else {
      // The save finished: the file is the whole new jar.
      const auto saved = parse_cookie_file(after);
      ASSERT_TRUE(saved);
      EXPECT_EQ(saved->size(), static_cast<std::size_t>(cookies) + 1);
    }
    for (const auto& entry : fs::directory_iterator(jar_dir)) {
      // A leftover from this attempt would make the next one see a partial save at once and kill
      // its child too early.
      if (entry.path() != file) fs::remove(entry.path());
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << previous;
  }
  // Fails the test if no attempt caught a save in progress, since the check on the previous file
  // would then never have run.
  EXPECT_TRUE(killed_mid_write);
}

}  // namespace
}  // namespace ivz::http
