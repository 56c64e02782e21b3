// The link files and exports Tallyfold writes, read back the way the collect
// window reads a URL list.
#include <gtest/gtest.h>

#include "collect/item_urls.h"
#include "collect/source_hosts.h"
#include "foundation/service_settings.h"
#include "runtime/files.h"
#include "runtime/forms_testing.h"
#include "runtime/ini.h"
#include "runtime/text.h"
#include "shopscan/companion_hosts.h"
#include "shopscan/list_tools.h"
#include "tests/collect/url_file_import.h"
#include "tests/support/test_home.h"

namespace {

TEST(CompanionLinks, ExportsReadBackAsUrlPriceAndTitle) {
  const lark::ListRows rows = {{"1", "夏季连衣裙", "9", "1", "https://item.taobao.com/item.htm?id=1"},
                               {"2", "a===b", "9", "1", "https://item.taobao.com/item.htm?id=2"},
                               {"3", "上\r\n下", "9", "1", "https://item.taobao.com/item.htm?id=3"},
                               {"4", "以等号结尾=", "9", "1", "https://item.taobao.com/item.htm?id=4"}};
  const lark::TextArray plain = lark::url_list_from_box(lark::export_item_links(rows, false));
  ASSERT_EQ(plain.size(), 4u);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    std::string line = plain[i];
    lark::TextArray overrides;
    EXPECT_EQ(lark::split_url_line(line, overrides), rows[i][4]);
  }

  const lark::TextArray titled = lark::url_list_from_box(lark::export_item_links(rows, true));
  ASSERT_EQ(titled.size(), 4u);
  const char* titles[] = {"夏季连衣裙", "a＝＝＝b", "上下", "以等号结尾＝"};
  for (std::size_t i = 0; i < titled.size(); ++i) {
    std::string line = titled[i];
    lark::TextArray overrides;
    EXPECT_EQ(lark::split_url_line(line, overrides), rows[i][4]);
    ASSERT_GE(overrides.size(), 2u);
    EXPECT_EQ(overrides[0], "") << "no price";
    EXPECT_EQ(overrides[1], titles[i]);
    for (std::size_t k = 2; k < overrides.size(); ++k)
      EXPECT_EQ(overrides[k], "") << "nothing after the title";
  }
}

// Both programs read a host setting alike: an empty or blank value is no
// host (it would match every URL), so the default stands.
TEST(CompanionLinks, BothProgramsReadAHostSettingAlike) {
  const struct {
    const char* value;
    const char* source;     // 采集_淘宝域名
    const char* companion;  // 整店采集_宝贝页域名
  } cases[] = {
      {"", "taobao.com", "item.taobao.com"},
      {"   ", "taobao.com", "item.taobao.com"},
      {" tb.example.test ", "tb.example.test", "tb.example.test"},
  };
  const std::string ini = lark::config_path();
  for (const auto& c : cases) {
    ASSERT_TRUE(rt::ini_write(ini, "服务", lark::source_host_key(lark::SourceHost::TaobaoDomain), c.value));
    ASSERT_TRUE(rt::ini_write(ini, "服务", lark::companion_host_key(lark::CompanionHost::ItemPage), c.value));
    EXPECT_EQ(lark::source_host(lark::SourceHost::TaobaoDomain), c.source) << '"' << c.value << '"';
    EXPECT_EQ(lark::companion_host(lark::CompanionHost::ItemPage), c.companion) << '"' << c.value << '"';
  }
}

// The files go through the disk as the seller hands them on: a link file of
// one product with a short title, and the blacklist of 进度保存.ini. Short
// GB18030 words such as 女装 are valid UTF-8 too and must not be read so.
TEST(CompanionLinks, ShortTitlesComeBackThroughTheFile) {
  rt::testing::reset();
  const std::string link = "https://item.taobao.com/item.htm?id=1";
  const std::string file = testsupport::home_path("links.txt");
  const std::string progress = testsupport::home_path("进度保存.ini");
  testsupport::UrlFileImport url_import;
  for (const char* word : {"女装", "童装", "山寨", "女鞋", "母婴", "裙", "毛", "T恤", "连衣裙", "精品女装"}) {
    ASSERT_TRUE(rt::write_file(file, lark::export_item_links({{"1", word, "9", "1", link}}, true)));
    const lark::TextArray lines = lark::url_list_from_box(url_import.import(file));
    ASSERT_EQ(lines.size(), 1u) << rt::gb_to_utf8(word);
    std::string line = lines[0];
    lark::TextArray overrides;
    EXPECT_EQ(lark::split_url_line(line, overrides), link);
    ASSERT_GE(overrides.size(), 2u);
    EXPECT_EQ(overrides[1], word);

    lark::save_blacklist(std::string(word) + "\r\n", progress);
    EXPECT_EQ(rt::ini_read(progress, "保存进度", "当前进度"), std::string(word) + "\\");
  }
  rt::testing::reset();
}

// A 进度保存.ini a Windows editor saved as "Unicode" (UTF-16 with a
// byte-order mark) is read, and the blacklist written into it keeps that
// encoding, so the seller's editor still opens it.
TEST(CompanionLinks, BlacklistIsWrittenBackInTheFilesOwnEncoding) {
  using E = rt::TextFileEncoding;
  const std::string progress = testsupport::home_path("进度保存.ini");
  for (const E encoding : {E::utf16le, E::utf16be, E::utf8_bom}) {
    ASSERT_TRUE(
        rt::write_file(progress, rt::encode_text_file("[保存进度]\r\n当前进度=女装\\\r\n", encoding)));
    EXPECT_EQ(rt::ini_read(progress, "保存进度", "当前进度"), "女装\\");
    lark::save_blacklist("女装\r\n👍好评\r\n", progress);
    const rt::DecodedTextFile written = rt::decode_text_file(rt::read_file(progress));
    EXPECT_EQ(written.encoding, encoding) << rt::text_file_encoding_name(encoding);
    EXPECT_TRUE(written.exact);
    EXPECT_EQ(rt::ini_read(progress, "保存进度", "当前进度"), "女装\\👍好评\\");
  }
}

}  // namespace
