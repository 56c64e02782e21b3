// Windows take the desktop's own font, which on Debian carries the Chinese
// glyphs; a font named in a form is one a Linux machine may not have.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(FormFonts, NoFormOrStyleNamesAFontFamily) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(LARKSPAN_SOURCE_DIR) + "/forms")) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".ui" && ext != ".qss") continue;
    ++files;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    for (const char* naming : {"<family>", "font-family"})
      EXPECT_EQ(text.str().find(naming), std::string::npos) << entry.path().filename() << " holds " << naming;
  }
  EXPECT_GT(files, 10);
}

}  // namespace
