// An installation into a scratch prefix, started from there: what a package
// puts on a seller's machine, with no way back into the build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "program_info.h"
#include "runtime/files.h"
#include "tests/shell/program_runs.h"
#include "tests/support/test_home.h"

namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value of `key` in a desktop entry ("" when it has none).
std::string desktop_value(const std::string& entry, const std::string& key) {
  std::istringstream lines(entry);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  return {};
}

class InstalledPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix = rt::native_path(testsupport::home_path("prefix"));
    // Stripped as the package is, so only what the programs themselves hold is looked at.
    const testsupport::ProgramRun install = testsupport::run_program(
        {LARKSPAN_CMAKE, "--install", LARKSPAN_BUILD_DIR, "--prefix", prefix, "--strip"},
        std::chrono::seconds(120));
    ASSERT_EQ(install.exit_code, 0) << install.output;
  }
  fs::path bin() const { return fs::path(prefix) / "bin"; }
  std::string prefix;
};

TEST_F(InstalledPrograms, RunFromThePrefixAndEndWhenAsked) {
  for (const char* name : {"larkspan", "tallyfold"}) {
    const std::string program = (bin() / name).string();
    const testsupport::ProgramRun version =
        testsupport::run_program({program, "--version"}, std::chrono::seconds(10));
    const std::string shown = std::string(name) == "tallyfold" ? "1.0.9" : lark::kProgramVersion;
    EXPECT_EQ(version.output, std::string(name) + " " + shown + "\n");
    std::vector<std::string> argv = {program};
    if (std::string(name) == "tallyfold") argv.push_back("Larkspan");
    const testsupport::ProgramRun run = testsupport::start_and_end(argv);
    EXPECT_TRUE(run.finished) << name;
    EXPECT_EQ(run.exit_code, 0) << name;
  }
}

TEST_F(InstalledPrograms, FindTheirModuleAndNothingOfTheBuild) {
  // The module where the programs look for it: relative to their own folder.
  EXPECT_TRUE(fs::is_regular_file(fs::path(prefix) / LARKSPAN_INSTALLED_MODULE));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The checkers write the source locations of their checks into the
  // programs, generated sources in the build folder among them.
  GTEST_SKIP() << "a checker build names its sources";
#endif
  const std::string build = fs::canonical(LARKSPAN_BUILD_DIR).string();
  for (const fs::path& file :
       {bin() / "larkspan", bin() / "tallyfold", fs::path(prefix) / LARKSPAN_INSTALLED_MODULE})
    EXPECT_EQ(text_of(file).find(build), std::string::npos) << file << " names the build folder";
}

TEST_F(InstalledPrograms, OfferMenuEntriesIconsAndADescription) {
  const fs::path share = fs::path(prefix) / "share";
  for (const char* name : {"larkspan", "tallyfold"}) {
    const std::string entry = text_of(share / "applications" / (std::string(name) + ".desktop"));
    ASSERT_FALSE(entry.empty()) << name;
    const std::string exec = desktop_value(entry, "Exec");
    EXPECT_TRUE(fs::is_regular_file(bin() / exec.substr(0, exec.find(' ')))) << exec;
    const std::string icon = desktop_value(entry, "Icon");
    EXPECT_TRUE(fs::is_regular_file(share / "icons/hicolor/256x256/apps" / (icon + ".png"))) << icon;
    EXPECT_TRUE(fs::is_regular_file(share / "icons/hicolor/scalable/apps" / (icon + ".svg"))) << icon;
  }
  const std::string metainfo = text_of(share / "metainfo/org.larkspan.Larkspan.metainfo.xml");
  EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">larkspan.desktop</launchable>"),
            std::string::npos);
  EXPECT_NE(metainfo.find(std::string("version=\"") + lark::kProgramVersion + "\""), std::string::npos);
}

}  // namespace
