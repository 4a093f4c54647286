// The update road end to end under Wine: ivz-update-road.exe checks a
// manifest on the loopback HTTPS server, downloads and verifies a release
// signed at build time, starts the real NSIS or MSI installer and exits as
// the client does. What is checked is what the installer did (the probe it
// installed and restarted, its registry values), the directory the road left
// it in, and the road's own record of the download; and that a release signed
// by another key installs nothing.
#include "tests/windows/road/update_road.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/wide_text_windows.h"
#include "tests/platform/windows/windows_test_support.h"
#include "tests/windows/installer_test_support.h"
#include "tests/windows/loopback/loopback_servers.h"

namespace ivz {
namespace {

namespace fs = std::filesystem;
using testing::ScopedVariable;
using testing::Scratch;

const fs::path kReleases = IVZ_ROAD_RELEASES;
const fs::path kRoad = IVZ_UPDATE_ROAD;

// The arguments the client was started with, handed on through the
// installer to the program it restarts.
const std::vector<std::string> kClientArguments = {
    "plain", "a b", "--key=value", "--name=\"v w\"", "/flag", "C:\\My Files\\", "é ü ✓", "",
};
// Wine's msiexec drops the doubled quotes inside a property value, so an
// argument with a space arrives split and an empty one not at all
// (docs/windows.md); these arrive as they are.
const std::vector<std::string> kArgumentsWineMsiexecKeeps = {
    "plain", "--key=value", "/flag", "C:\\Files\\", "é-ü-✓",
};

const std::string kRoadStem = "DOD Ivoreze-" IVZ_PROBE_NEW_VERSION;

struct RoadCase {
  const char* what;
  const char* manifest;
  const char* mode;
  const char* served;  // the release file the manifest names
  const std::vector<std::string>& arguments;
  std::vector<std::string> left;      // the road's directory, sorted
  std::string installer;              // the file in it that ran
  const char* installer_bytes;        // the served file it is a copy of
  const char* temp_folder = nullptr;  // TMP for this case, in the scratch folder
};

const RoadCase kCases[] = {
    {"NSIS, passive",
     "latest-nsis.json",
     "passive",
     "ivz-probe-1.1.0-setup.exe",
     kClientArguments,
     {kRoadStem + "-installer.exe"},
     kRoadStem + "-installer.exe",
     "ivz-probe-1.1.0-setup.exe"},
    {"MSI, passive",
     "latest-msi.json",
     "passive",
     "ivz-probe-1.1.0.msi",
     kArgumentsWineMsiexecKeeps,
     {kRoadStem + "-installer.msi"},
     kRoadStem + "-installer.msi",
     "ivz-probe-1.1.0.msi"},
    {"ZIP holding the NSIS installer, quiet",
     "latest-zip.json",
     "quiet",
     "ivz-probe-1.1.0-setup.zip",
     kClientArguments,
     {"ivz-probe-1.1.0-setup.exe", "notes.txt"},
     "ivz-probe-1.1.0-setup.exe",
     "ivz-probe-1.1.0-setup.exe"},
    // A user's temporary folder is under their profile, whose name may have
    // letters the ANSI code page lacks.
    {"NSIS, passive, from a temporary folder named beyond the ANSI code page",
     "latest-nsis.json",
     "passive",
     "ivz-probe-1.1.0-setup.exe",
     kClientArguments,
     {kRoadStem + "-installer.exe"},
     kRoadStem + "-installer.exe",
     "ivz-probe-1.1.0-setup.exe",
     "Temp Zoë Łukasz ✓"},
};

// The road's directories in the temporary folder: "<product>-<version>-updater-XXXXXX".
std::set<fs::path> road_directories() {
  std::set<fs::path> found;
  const std::string prefix = kRoadStem + "-updater-";
  for (const auto& entry : fs::directory_iterator(*platform::temporary_folder())) {
    if (platform::utf8_path(entry.path().filename()).starts_with(prefix))
      found.insert(entry.path());
  }
  return found;
}

std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(platform::utf8_path(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Starts the road with the client's arguments and waits for its end; its
// exit status, or nothing when it could not be started or waited for.
std::optional<DWORD> run_road(const std::vector<std::string>& arguments) {
  const auto started = platform::start_process(fs::absolute(kRoad), arguments);
  EXPECT_TRUE(started.ok()) << started.error();
  if (!started.ok()) return std::nullopt;
  return testing::wait_for_process(*started);
}

// What the road recorded: its download events and its failure.
struct RoadOutcome {
  nlohmann::json events;
  std::optional<std::string> error;
};

std::optional<RoadOutcome> read_road_record(const fs::path& file) {
  const auto record = nlohmann::json::parse(testing::contents_of(file), nullptr, false);
  if (record.is_discarded()) return std::nullopt;
  RoadOutcome outcome{record.at("events"), std::nullopt};
  if (record.contains("error")) outcome.error = record.at("error").get<std::string>();
  return outcome;
}

// "Started" with the Content-Length, "Progress" chunks adding up to it, "Finished".
void expect_download_of(const nlohmann::json& events, std::uint64_t size) {
  ASSERT_GE(events.size(), 3u) << events.dump();
  EXPECT_EQ(events.front().at("event"), "Started");
  EXPECT_EQ(events.front().at("data").at("contentLength"), size);
  EXPECT_EQ(events.back().at("event"), "Finished");
  std::uint64_t sum = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].at("event"), "Progress") << i;
    const auto chunk = events[i].at("data").at("chunkLength").get<std::uint64_t>();
    EXPECT_GT(chunk, 0u) << i;
    sum += chunk;
  }
  EXPECT_EQ(sum, size);
}

fs::path system_msiexec() {
  return fs::path(*platform::system_root_folder()) / "System32" / "msiexec.exe";
}

class UpdateRoadTest : public ::testing::Test {
 protected:
  // The road, its installer and the restarted program inherit these.
  void set_road(const char* manifest, const char* mode) {
    const std::string url = testing::LoopbackServers::get().url + "/files/" + manifest;
    // The old values go first: each restores what it found when it goes.
    manifest_.reset();
    mode_.reset();
    fs::remove(road_record_);
    manifest_ = std::make_unique<ScopedVariable>(testing::kRoadManifestUrlVariableWide,
                                                 platform::to_wide(url).c_str());
    mode_ = std::make_unique<ScopedVariable>(testing::kRoadInstallModeVariableWide,
                                             platform::to_wide(mode).c_str());
  }

  Scratch scratch_;
  const fs::path probe_record_ = scratch_ / "probe-record.json";
  const fs::path road_record_ = scratch_ / "road-record.json";
  const ScopedVariable probe_target_{L"IVZ_PROBE_RECORD", probe_record_.c_str()};
  const ScopedVariable road_target_{testing::kRoadRecordVariableWide, road_record_.c_str()};
  std::unique_ptr<ScopedVariable> manifest_, mode_;
};

TEST_F(UpdateRoadTest, TheRoadInstallsTheSignedReleaseAndTheInstallerRestartsTheProgram) {
  for (const RoadCase& c : kCases) {
    SCOPED_TRACE(c.what);
    testing::install_old_version(fs::absolute(IVZ_OLD_PROBE));
    fs::remove(probe_record_);
    set_road(c.manifest, c.mode);
    std::unique_ptr<ScopedVariable> temp_folder;
    if (c.temp_folder) {
      const fs::path folder = scratch_.path() / platform::path_from_utf8(c.temp_folder);
      fs::create_directories(folder);
      temp_folder = std::make_unique<ScopedVariable>(L"TMP", folder.c_str());
    }
    const auto before = road_directories();

    // The road exits as the client does once the installer has started.
    EXPECT_EQ(run_road(c.arguments), 0u);
    const auto road = read_road_record(road_record_);
    ASSERT_TRUE(road.has_value()) << "the road left no record";
    EXPECT_EQ(road->error, std::nullopt);
    const fs::path served = kReleases / c.served;
    expect_download_of(road->events, fs::file_size(served));

    ASSERT_TRUE(testing::expect_new_probe_restarted(probe_record_, c.arguments));
    std::error_code error;
    EXPECT_EQ(testing::installation_value(L"Version"), IVZ_PROBE_NEW_VERSION);

    // One new directory, as the road leaves it to the installer, which ran
    // from it.
    auto after = road_directories();
    for (const auto& old : before) after.erase(old);
    ASSERT_EQ(after.size(), 1u);
    const fs::path directory = *after.begin();
    EXPECT_EQ(names_in(directory), c.left);
    const fs::path installer = directory / platform::path_from_utf8(c.installer);
    const auto source = testing::installation_value(L"InstallSource");
    ASSERT_TRUE(source.has_value());
    EXPECT_TRUE(fs::equivalent(platform::path_from_utf8(*source), installer, error)) << *source;

    EXPECT_TRUE(testing::wait_for_programs_to_end(
        {directory, testing::install_folder(), system_msiexec()}));
    EXPECT_EQ(testing::contents_of(installer), testing::contents_of(kReleases / c.installer_bytes));
    platform::remove_tree(directory);
  }
}

TEST_F(UpdateRoadTest, AReleaseSignedByAnotherKeyIsNotInstalled) {
  testing::install_old_version(fs::absolute(IVZ_OLD_PROBE));
  set_road("latest-other-key.json", "passive");
  const auto before = road_directories();

  const auto status = run_road(kClientArguments);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, static_cast<DWORD>(testing::kRoadFailed));
  const auto road = read_road_record(road_record_);
  ASSERT_TRUE(road.has_value()) << "the road left no record";
  EXPECT_EQ(road->error, "The signature was created with a different key than the one provided");
  expect_download_of(road->events, fs::file_size(kReleases / "ivz-probe-1.1.0-setup.exe"));

  // Nothing was written for an installer, and the program in place is the old one.
  EXPECT_EQ(road_directories(), before);
  EXPECT_EQ(testing::installation_value(L"InstallSource"), std::nullopt);
  const auto ran = platform::run_process(testing::install_folder() / testing::kProgramName, {});
  ASSERT_TRUE(ran.ok()) << ran.error();
  const auto program = testing::wait_for_probe_record(probe_record_);
  ASSERT_TRUE(program.has_value());
  EXPECT_EQ(program->version, IVZ_PROBE_OLD_VERSION);
}

}  // namespace
}  // namespace ivz
