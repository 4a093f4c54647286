// The view's drawing choice on a real WebKitSettings object, from render-node
// directories laid out as the kernel lists them.
#include "shell/gtk/rendering.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ivz::gtk {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh directory under the system's temporary one and removes it afterwards, so
// the tests never look at the machine's own render nodes.
class RenderingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // gtk_init_check reports a missing display by returning false, where gtk_init would end the
    // whole test program.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "WebKit's settings need a display";
    std::string pattern = (fs::temp_directory_path() / "ivz-dri-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so `pattern` is a mutable string and
    // root_ takes it only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // A directory holding `entries` (empty files stand in for the device nodes).
  fs::path directory_with(const std::vector<std::string>& entries) {
    const fs::path directory = root_ / "dri";
    fs::create_directory(directory);
    for (const auto& name : entries) std::ofstream(directory / name).put('\0');
    return directory;
  }

  fs::path root_;
};

// Starts from new settings on each call, so an earlier choice cannot show in the policy returned.
WebKitHardwareAccelerationPolicy policy_after_choice(const fs::path& directory,
                                                      ViewDriver driver = ViewDriver::kPerson) {
  WebKitSettings* settings = webkit_settings_new();
  choose_acceleration(settings, driver, directory);
  const auto policy = webkit_settings_get_hardware_acceleration_policy(settings);
  g_object_unref(settings);
  return policy;
}

// Asks the library instead of naming a policy, so the expectations follow the default of the
// WebKit installed.
WebKitHardwareAccelerationPolicy webkit_default() {
  WebKitSettings* settings = webkit_settings_new();
  const auto policy = webkit_settings_get_hardware_acceleration_policy(settings);
  g_object_unref(settings);
  return policy;
}

// A name counts only in the form of renderD128: "card0" and a bare "render" do not. Without such a
// node a person's view gets the NEVER policy, and in the other cases the default stays untouched.
TEST_F(RenderingTest, DrawsWithoutCompositingOnlyWhereNoGpuRenderNodeExists) {
  ASSERT_NE(webkit_default(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER)
      << "the case with a GPU would not tell the choice from the default";
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    bool gpu;
  };
  const Case cases[] = {
      {"an empty directory", {}, false},
      {"a display node only", {"card0"}, false},
      {"a look-alike name", {"render", "by-path"}, false},
      {"one render node", {"renderD128"}, true},
      {"display and render nodes", {"card0", "card1", "renderD129"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path directory = directory_with(c.entries);
    EXPECT_EQ(has_gpu_render_node(directory), c.gpu);
    EXPECT_EQ(policy_after_choice(directory),
              c.gpu ? webkit_default() : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Automation waits for frames that only compositing makes on request.
    EXPECT_EQ(policy_after_choice(directory, ViewDriver::kAutomation), webkit_default());
    // Every case uses the same path, so entries left here would count in the next one.
    fs::remove_all(directory);
  }
}

TEST_F(RenderingTest, AMissingOrUnreadableDirectoryMeansNoGpu) {
  EXPECT_FALSE(has_gpu_render_node(root_ / "absent"));
  EXPECT_EQ(policy_after_choice(root_ / "absent"), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  EXPECT_EQ(policy_after_choice(root_ / "absent", ViewDriver::kAutomation), webkit_default());
  // A plain file cannot be listed as a directory by any user, so this case also holds when the
  // tests run as root, whom permissions would not stop.
  const fs::path file = root_ / "not-a-directory";
  std::ofstream(file).put('\0');
  EXPECT_FALSE(has_gpu_render_node(file));
}

}  // namespace
}  // namespace ivz::gtk
