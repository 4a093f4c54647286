// The installer command lines and the quoting of the arguments handed on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/command_line.h"

namespace ivz {
namespace {

using ::testing::ElementsAreArray;

using Args = std::vector<std::string>;

// Shortens the tables below. Both argument lists are empty by default, so a row names only what it
// tests.
InstallOptions options(InstallMode mode, bool restart, Args app_args = {},
                       Args installer_args = {}) {
  InstallOptions options;
  options.mode = mode;
  options.restart = restart;
  options.app_args = std::move(app_args);
  options.installer_args = std::move(installer_args);
  return options;
}

constexpr InstallMode kPassive = InstallMode::kPassive;

TEST(NsisQuotingTest, FollowsTheWindowsConventionWithSlashes) {
  // An argument is wrapped in quotes when it is empty or contains whitespace or a slash. An inner
  // quote gets a backslash, but does not cause wrapping by itself: `x"y` becomes `x\"y`.
  // Backslashes are doubled only in front of a quote, including the closing one, so `C:\My Files\`
  // ends in two while `C:\NoSpace\` is unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"plain", "plain"},
      {"C:\\My Files\\", R"("C:\My Files\\")"},
      {"C:\\NoSpace\\", R"(C:\NoSpace\)"},
      {"/flag", R"("/flag")"},
      {"a/b", R"("a/b")"},
      {"two words", R"("two words")"},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"x\"y", R"(x\"y)"},
      {"a\\\"b", R"(a\\\"b)"},
      {"a\\\\\"b c", R"("a\\\\\"b c")"},
      {"a\\b c", R"("a\b c")"},
      {"end\\\\ x\\\\", R"("end\\ x\\\\")"},
      {"--key=value", "--key=value"},
      {"é ü", "\"é ü\""},
  };
  for (const auto& [argument, quoted] : cases) {
    EXPECT_EQ(quote_nsis_argument(argument), quoted) << argument;
  }
}

TEST(MsiQuotingTest, DoublesQuotesForThePropertyValue) {
  // The result goes inside a quoted property value, where Windows Installer reads `""` as one
  // quote. Wrapping therefore adds `""` on both sides, and an inner quote becomes four. With a
  // leading dash and a `=`, only the part after the first `=` is wrapped: `--key=a=b c` gives
  // `--key=""a=b c""`. A space causes wrapping, a tab does not.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("""")"},
      {"plain", "plain"},
      {"/flag", "/flag"},
      {"C:\\My Files\\", R"(""C:\My Files\"")"},
      {"two words", R"(""two words"")"},
      {"-key=value with space", R"(-key=""value with space"")"},
      {"--key=a=b c", R"(--key=""a=b c"")"},
      {"-key=value", "-key=value"},
      {"-flag with space", R"(""-flag with space"")"},
      {"key=value with space", R"(""key=value with space"")"},
      {"say\"hi", R"(""say""""hi"")"},
      {"\"", R"("""""""")"},
      {"-k=\"v\"", R"(-k=""""""v"""""")"},
      {"tab\tonly", "tab\tonly"},
  };
  for (const auto& [argument, quoted] : cases) {
    EXPECT_EQ(quote_msi_argument(argument), quoted) << argument;
  }
}

TEST(NsisCommandTest, BuildsTheParametersInOrder) {
  struct Case {
    const char* name;
    InstallOptions options;
    std::vector<std::string> parameters;
  };
  // Default options equal passive mode with a restart. The order is mode switch, `/UPDATE`, `/R`,
  // `/ARGS`, the application's arguments, then the installer's. Basic UI has no mode switch and
  // omits `/R` even with a restart. Without a restart, `/ARGS` and the application's arguments are
  // dropped. Installer arguments are passed on unquoted, as `two words` shows.
  const std::vector<Case> cases = {
      {"this build", {}, {"/P", "/UPDATE", "/R", "/ARGS"}},
      {"no restart", options(kPassive, false), {"/P", "/UPDATE"}},
      {"quiet", options(InstallMode::kQuiet, true), {"/S", "/UPDATE", "/R", "/ARGS"}},
      {"basic ui", options(InstallMode::kBasicUi, true), {"/UPDATE", "/ARGS"}},
      {"basic ui, no restart", options(InstallMode::kBasicUi, false), {"/UPDATE"}},
      {"own arguments",
       options(kPassive, true, {"C:\\My Files\\", "/flag", "plain"}),
       {"/P", "/UPDATE", "/R", "/ARGS", R"("C:\My Files\\")", R"("/flag")", "plain"}},
      {"installer args last",
       options(kPassive, true, {"x"}, {"/D=C:\\Apps", "two words"}),
       {"/P", "/UPDATE", "/R", "/ARGS", "x", "/D=C:\\Apps", "two words"}},
      {"own arguments dropped without restart",
       options(kPassive, false, {"x"}, {"/NCRC"}),
       {"/P", "/UPDATE", "/NCRC"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InstallerCommand command =
        nsis_command("/tmp/d/DOD Ivoreze-1.0.4-installer.exe", c.options);
    // The file path stays unquoted despite its spaces; it is kept apart from the parameters.
    EXPECT_EQ(command.file, "/tmp/d/DOD Ivoreze-1.0.4-installer.exe");
    EXPECT_THAT(command.parameters, ElementsAreArray(c.parameters));
  }
  // `parameter_text` joins the parameters with single spaces and adds no quoting of its own.
  EXPECT_EQ(nsis_command("setup.exe", {}).parameter_text(), "/P /UPDATE /R /ARGS");
  EXPECT_EQ(nsis_command("setup.exe", options(kPassive, true, {"a b"})).parameter_text(),
            "/P /UPDATE /R /ARGS \"a b\"");
}

TEST(MsiCommandTest, StartsMsiexecWithThePackage) {
  const std::string package =
      R"(C:\Temp\DOD Ivoreze-1.0.4-updater-Ab12Cd\DOD Ivoreze-1.0.4-installer.msi)";
  const std::string quoted_package = "\"" + package + "\"";
  struct Case {
    const char* name;
    InstallOptions options;
    std::vector<std::string> parameters;
  };
  // Unlike the NSIS order, installer arguments come before the launch properties, which appear
  // only with a restart. In the last row the first quote after `LAUNCHAPPARGS=` opens the value
  // and the next four are the empty argument; the others follow, separated by spaces, up to the
  // closing quote.
  const std::vector<Case> cases = {
      {"this build",
       {},
       {"/i", quoted_package, "/passive", "/promptrestart", "AUTOLAUNCHAPP=True",
        R"(LAUNCHAPPARGS="")"}},
      {"no restart",
       options(kPassive, false),
       {"/i", quoted_package, "/passive", "/promptrestart"}},
      {"quiet with installer args",
       options(InstallMode::kQuiet, true, {}, {"INSTALLDIR=C:\\x"}),
       {"/i", quoted_package, "/quiet", "/promptrestart", "INSTALLDIR=C:\\x", "AUTOLAUNCHAPP=True",
        R"(LAUNCHAPPARGS="")"}},
      {"basic ui",
       options(InstallMode::kBasicUi, false),
       {"/i", quoted_package, "/qb+", "/promptrestart"}},
      {"own arguments",
       options(kPassive, true, {"", "-key=value with space", "plain"}),
       {"/i", quoted_package, "/passive", "/promptrestart", "AUTOLAUNCHAPP=True",
        R"(LAUNCHAPPARGS=""""" -key=""value with space"" plain")"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InstallerCommand command = msi_command(package, std::nullopt, c.options);
    EXPECT_EQ(command.file, "msiexec.exe");
    EXPECT_THAT(command.parameters, ElementsAreArray(c.parameters));
  }
  // Given a Windows directory, the command names msiexec by its full path under `System32`;
  // without one it uses the bare file name.
  EXPECT_EQ(msi_command(package, "C:\\Windows", {}).file, "C:\\Windows\\System32\\msiexec.exe");
  EXPECT_EQ(msi_command("p.msi", std::nullopt, {}).parameter_text(),
            R"(/i "p.msi" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")");
}

TEST(InstallModeTest, ReadsTheSettingsText) {
  EXPECT_EQ(parse_install_mode("passive"), InstallMode::kPassive);
  EXPECT_EQ(parse_install_mode("quiet"), InstallMode::kQuiet);
  EXPECT_EQ(parse_install_mode("basicUi"), InstallMode::kBasicUi);
  // Matching is case-sensitive, and unknown or empty text gives no value instead of a default
  // mode.
  EXPECT_EQ(parse_install_mode("Passive"), std::nullopt);
  EXPECT_EQ(parse_install_mode("basicui"), std::nullopt);
  EXPECT_EQ(parse_install_mode(""), std::nullopt);
}

}  // namespace
}  // namespace ivz
