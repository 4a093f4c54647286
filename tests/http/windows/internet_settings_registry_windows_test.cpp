// The user's Internet Settings read from the registry (Wine's private
// prefix): values written to HKEY_CURRENT_USER and read back, and the system
// proxy of a URL through the real key, below the proxy environment.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <optional>
#include <random>
#include <string>

#include "http/internet_settings_registry.h"
#include "http/system_proxy.h"
#include "platform/wide_text_windows.h"
#include "tests/platform/windows/windows_test_support.h"

namespace ivz::http {
namespace {

using platform::to_wide;
using testing::ScopedVariable;

// An ASSERT in a void helper leaves only the helper: the calling test is marked as failed but runs
// on. RegSetKeyValueW creates a key that does not exist yet, which the first write to a ScratchKey
// relies on.
void set_dword(const std::string& key, const wchar_t* name, DWORD value) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, to_wide(key).c_str(), name, REG_DWORD, &value,
                            sizeof(value)),
            ERROR_SUCCESS);
}

void set_text(const std::string& key, const wchar_t* name, const std::string& value) {
  const std::wstring wide = to_wide(value);
  // The size is in bytes and includes the terminating null: "1" is two wide characters, so 4 bytes
  // on Windows.
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, to_wide(key).c_str(), name, REG_SZ, wide.c_str(),
                            static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

// A key of its own under HKEY_CURRENT_USER, deleted with its values.
class ScratchKey {
 public:
  // The random number keeps test runs at the same time out of each other's key. Nothing is created
  // here; the key appears with the first write.
  ScratchKey() : path_("Software\\DOD Ivoreze tests\\" + std::to_string(std::random_device()())) {}
  ~ScratchKey() {
    // The order matters: RegDeleteKeyW refuses a key that still has subkeys. So the shared parent
    // goes only after this key, and stays while another run has its own below it.
    RegDeleteTreeW(HKEY_CURRENT_USER, to_wide(path_).c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\DOD Ivoreze tests");
  }
  // A copy would delete the key when destroyed, while the original still uses it.
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(InternetSettingsRegistryTest, ReadsTheValuesWritten) {
  ScratchKey key;
  auto settings = read_internet_settings(key.path());  // no key yet: all unset
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_FALSE(settings->proxy_enable);
  EXPECT_EQ(settings->proxy_server, "");
  EXPECT_EQ(settings->proxy_override, "");

  set_dword(key.path(), L"ProxyEnable", 1);
  set_text(key.path(), L"ProxyServer", "http=proxy:3128;https=proxy:3129");
  // A text longer than the first guess of any buffer, with non-ASCII names.
  const std::string override_list = "<local>;*.café.example;" + std::string(600, 'x') + ".test";
  set_text(key.path(), L"ProxyOverride", override_list);
  // The result is a snapshot, so each change to the key needs a new read.
  settings = read_internet_settings(key.path());
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_TRUE(settings->proxy_enable);
  EXPECT_EQ(settings->proxy_server, "http=proxy:3128;https=proxy:3129");
  EXPECT_EQ(settings->proxy_override, override_list);

  set_dword(key.path(), L"ProxyEnable", 0);
  settings = read_internet_settings(key.path());
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_FALSE(settings->proxy_enable);
}

TEST(InternetSettingsRegistryTest, AValueOfAnotherTypeIsAnErrorNamingIt) {
  ScratchKey key;
  // The digit is stored as REG_SZ where a REG_DWORD belongs; it must not be converted quietly.
  set_text(key.path(), L"ProxyEnable", "1");
  const auto settings = read_internet_settings(key.path());
  ASSERT_FALSE(settings.ok());
  EXPECT_NE(settings.error().find(key.path() + "\\ProxyEnable"), std::string::npos)
      << settings.error();
}

// The user's real settings, put back as they were after the test.
class SavedInternetSettings {
 public:
  SavedInternetSettings() {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      // Slot i of saved_ belongs to kNames[i]; the destructor pairs them by the same index.
      saved_[i] = read(kNames[i]);
    }
  }
  ~SavedInternetSettings() {
    const std::wstring key = to_wide(kInternetSettingsKey);
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      if (saved_[i]) {
        RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), kNames[i], saved_[i]->type,
                        saved_[i]->bytes.data(), static_cast<DWORD>(saved_[i]->bytes.size()));
      } else {
        // A value that was not there before must be removed, or the test's own would stay behind.
        RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), kNames[i]);
      }
    }
  }
  SavedInternetSettings(const SavedInternetSettings&) = delete;
  SavedInternetSettings& operator=(const SavedInternetSettings&) = delete;

 private:
  struct Value {
    DWORD type = 0;
    std::string bytes;
  };
  static constexpr std::array<const wchar_t*, 3> kNames = {L"ProxyEnable", L"ProxyServer",
                                                           L"ProxyOverride"};

  static std::optional<Value> read(const wchar_t* name) {
    const std::wstring key = to_wide(kInternetSettingsKey);
    Value value;
    DWORD size = 0;
    // With a null buffer RegGetValueW reports only type and size; the second call fetches the
    // data.
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY, &value.type, nullptr,
                     &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    value.bytes.resize(size);
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY, &value.type,
                     value.bytes.data(), &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    // The second call sets `size` to the bytes it really copied, which can be fewer than the first
    // call asked room for.
    value.bytes.resize(size);
    return value;
  }

  std::array<std::optional<Value>, 3> saved_;
};

// Puts the outcome into one string, so that a single comparison covers the proxy and its no_proxy
// list. "<unset>" keeps a missing list apart from an empty one.
std::string proxy_for(const char* url) {
  const auto parsed = net::parse_url(url);
  // ASSERT needs a void function, so the failure is recorded here and the next line keeps the
  // empty result from being dereferenced.
  EXPECT_TRUE(parsed);
  if (!parsed) return "<bad url>";
  const auto proxy = system_proxy_for(*parsed);
  if (!proxy) return "direct";
  return proxy->url + " no_proxy=" + proxy->no_proxy.value_or("<unset>");
}

TEST(InternetSettingsRegistryTest, TheSystemProxyComesFromTheSettingsWhereTheEnvironmentIsSilent) {
  // Must come before the first write, as it saves what it finds. Being declared first, it is also
  // destroyed last.
  SavedInternetSettings saved;
  const std::string key(kInternetSettingsKey);
  set_dword(key, L"ProxyEnable", 1);
  set_text(key, L"ProxyServer", "http=192.0.2.1:3128;https=192.0.2.1:3129");
  set_text(key, L"ProxyOverride", "*.intern.example;<local>");
  // The expectations below hold only if no proxy variable of the surrounding environment takes
  // part.
  ScopedVariable vars[] = {{L"http_proxy", nullptr},  {L"https_proxy", nullptr},
                           {L"HTTPS_PROXY", nullptr}, {L"all_proxy", nullptr},
                           {L"ALL_PROXY", nullptr},   {L"no_proxy", nullptr},
                           {L"NO_PROXY", nullptr}};

  // The scheme picks the entry: https gets port 3129, http gets 3128. The no_proxy list is empty
  // but set, and the settings' override list is not copied into it.
  EXPECT_EQ(proxy_for("https://erp.example/"), "http://192.0.2.1:3129/ no_proxy=");
  EXPECT_EQ(proxy_for("http://erp.example/"), "http://192.0.2.1:3128/ no_proxy=");
  EXPECT_EQ(proxy_for("https://api.intern.example/"), "direct");
  // A host name without a dot falls under <local>.
  EXPECT_EQ(proxy_for("https://intranet/"), "direct");
  {
    // NO_PROXY still has its say over the proxy the settings name.
    ScopedVariable no_proxy(L"NO_PROXY", L".erp.example");
    // The proxy is still returned although the host is on the list: the list is only handed on
    // with it.
    EXPECT_EQ(proxy_for("https://erp.example/"), "http://192.0.2.1:3129/ no_proxy=.erp.example");
  }
  {
    // A proxy variable for the scheme leaves the URL to the client's own
    // reading of the environment; plain HTTP has no upper-case form.
    ScopedVariable https_proxy(L"HTTPS_PROXY", L"http://192.0.2.9:8080");
    EXPECT_EQ(proxy_for("https://erp.example/"), "direct");
    EXPECT_EQ(proxy_for("http://erp.example/"), "http://192.0.2.1:3128/ no_proxy=");
  }
  {
    ScopedVariable all_proxy(L"all_proxy", L"socks5://192.0.2.9:1080");
    EXPECT_EQ(proxy_for("http://erp.example/"), "direct");
  }
  // ProxyServer keeps its text; the flag alone switches the proxy off.
  set_dword(key, L"ProxyEnable", 0);
  EXPECT_EQ(proxy_for("https://erp.example/"), "direct");
}

}  // namespace
}  // namespace ivz::http
