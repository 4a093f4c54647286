// The cookie file on the Windows API: the first start in LocalAppData, a save
// while another reader has the old file open, and the next start reading it.
#include <gtest/gtest.h>
#include <windows.h>

#include <future>
#include <memory>
#include <string>

#include "http/cookie_file_io.h"
#include "http/cookie_jar.h"
#include "http/cookie_jar_load.h"
#include "http/cookie_saver.h"
#include "tests/platform/windows/windows_test_support.h"

namespace ivz::http {
namespace {

using testing::contents_of;
using testing::Scratch;

namespace fs = std::filesystem;

// Saves run on the calling thread: the test waits on the signal anyway.
void run_here(std::function<void()> task) { task(); }

TEST(WindowsCookieFileTest, ASaveReplacesTheFileWhileAReaderHasTheOldOneOpen) {
  Scratch scratch;
  const fs::path data = scratch / "AppData\\Local\\be.varnholt.erp.preprod";
  auto jar = std::make_shared<CookieJar>();
  const auto loaded = load_cookie_jar(data, *jar);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_TRUE(loaded->loaded.ok());
  const fs::path file = loaded->file;
  EXPECT_EQ(file, data / ".cookies");
  EXPECT_EQ(contents_of(file), "");  // first start: made empty
  EXPECT_EQ(jar->size(), 0u);

  CookieSaver saver(jar, file, run_here);
  ASSERT_TRUE(saver.save_and_wait());
  EXPECT_EQ(contents_of(file), "[]");

  const HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  jar->store_response_cookies("https://api.preprod.erp.varnholt.be/login",
                              {"session=abc; Max-Age=3600; Secure; HttpOnly"});
  ASSERT_TRUE(saver.save_and_wait());
  char old[8] = {};
  DWORD got = 0;
  ReadFile(reader, old, sizeof old, &got, nullptr);
  CloseHandle(reader);
  EXPECT_EQ(std::string(old, got), "[]");  // the reader kept the old file

  auto restarted = std::make_shared<CookieJar>();
  const auto reloaded = load_cookie_jar(data, *restarted);
  ASSERT_TRUE(reloaded.ok() && reloaded->loaded.ok());
  EXPECT_EQ(restarted->cookie_header_for("https://api.preprod.erp.varnholt.be/"), "session=abc");
}

}  // namespace
}  // namespace ivz::http
