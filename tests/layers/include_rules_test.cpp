// The layering rules, read off the sources: what may include what.
//   - Only runtime/ includes Qt, curl, SQLCipher, PCRE2, codec or OpenSSL headers.
//   - Folders include only their own layer and the ones below it:
//       runtime <- foundation <- images <- store <- platform <- collect, publish <- shell
//     and shopscan builds on images (its window search), foundation and runtime alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each folder with the folders it may include (its own among them).
const std::map<std::string, std::vector<std::string>>& allowed_folders() {
  static const std::map<std::string, std::vector<std::string>> allowed = {
      {"runtime", {"runtime"}},
      {"foundation", {"foundation", "runtime"}},
      {"images", {"images", "foundation", "runtime"}},
      {"store", {"store", "images", "foundation", "runtime"}},
      {"platform", {"platform", "store", "images", "foundation", "runtime"}},
      {"collect", {"collect", "platform", "store", "images", "foundation", "runtime"}},
      {"publish", {"publish", "platform", "store", "images", "foundation", "runtime"}},
      {"shell", {"shell", "collect", "publish", "platform", "store", "images", "foundation", "runtime"}},
      {"shopscan", {"shopscan", "images", "foundation", "runtime"}},
  };
  return allowed;
}

bool third_party_header(const std::string& header) {
  static const std::regex pattern(
      R"(^(Q[A-Za-z]*|Qt[A-Za-z]*/.*|curl/.*|sqlcipher/.*|sqlite3\.h|pcre2\.h|png\.h|jpeglib\.h|jerror\.h|gif_lib\.h|tiffio\.h|tiff\.h|zlib\.h|zip\.h|openssl/.*|libpsl\.h))");
  return std::regex_match(header, pattern);
}

// What is wrong with one include line of a file in `folder`; nothing when it is allowed.
std::optional<std::string> include_problem(const std::string& folder, const std::string& line) {
  static const std::regex include(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
  std::smatch m;
  if (!std::regex_search(line, m, include)) return std::nullopt;
  const std::string header = m[2];
  if (folder != "runtime" && m[1] == "<" && third_party_header(header))
    return "includes <" + header + ">, which only runtime/ may use";
  const auto slash = header.find('/');
  if (m[1] != "\"" || slash == std::string::npos) return std::nullopt;
  const std::string target = header.substr(0, slash);
  const auto& allowed = allowed_folders();
  if (!allowed.contains(target)) return std::nullopt;
  const auto& mine = allowed.at(folder);
  if (std::find(mine.begin(), mine.end(), target) == mine.end())
    return "includes \"" + header + "\" against the layer direction";
  return std::nullopt;
}

TEST(IncludeRules, TheRuleItselfTellsAllowedFromForbidden) {
  struct Case {
    const char* folder;
    const char* line;
    bool allowed;
  };
  const Case cases[] = {
      {"runtime", "#include <QWidget>", true},
      {"foundation", "#include <QString>", false},
      {"shell", "#include <QtCore/QObject>", false},
      {"store", "#include <sqlcipher/sqlite3.h>", false},
      {"images", "#  include <png.h>", false},
      {"platform", "#include <curl/curl.h>", false},
      {"collect", "#include <pcre2.h>", false},
      {"foundation", "#include <string>", true},
      {"store", "#include \"images/raster_image.h\"", true},
      {"images", "#include \"store/local_store.h\"", false},
      {"images", "#include \"shell/app_settings.h\"", false},
      {"foundation", "#include \"platform/router_api.h\"", false},
      {"runtime", "#include \"foundation/codings.h\"", false},
      {"collect", "#include \"publish/publish_checks.h\"", false},
      {"shopscan", "#include \"store/local_store.h\"", false},
      {"shopscan", "#include \"foundation/codings.h\"", true},
      {"shell", "#include \"collect/sku_rows.h\"", true},
      {"publish", "// #include \"shell/x.h\" in a comment", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(!include_problem(c.folder, c.line).has_value(), c.allowed) << c.folder << ": " << c.line;
}

TEST(IncludeRules, EverySourceFollowsTheLayers) {
  const fs::path root = LARKSPAN_SOURCE_DIR;
  int files = 0;
  for (const auto& [folder, allowed] : allowed_folders()) {
    if (!fs::exists(root / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      ++files;
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        if (auto problem = include_problem(folder, line))
          ADD_FAILURE() << fs::relative(entry.path(), root).string() << ":" << number << " " << *problem;
      }
    }
  }
  EXPECT_GT(files, 50);  // the walk found the sources
}

}  // namespace
