#include "runtime/ini.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/files.h"
#include "tests/support/test_home.h"

namespace {

TEST(Ini, MissingFileSectionOrKeyGivesDefault) {
  const std::string f = testsupport::home_path("Config.ini");
  EXPECT_EQ(rt::ini_read(f, "设置", "规格1", "0"), "0");
  rt::write_file(f, "[其它]\r\n规格1=5\r\n");
  EXPECT_EQ(rt::ini_read(f, "设置", "规格1", "0"), "0");
  rt::write_file(f, "[设置]\r\n别的=1\r\n");
  EXPECT_EQ(rt::ini_read(f, "设置", "规格1", "d"), "d");
}

TEST(Ini, ReadingRules) {
  const std::string f = testsupport::home_path("Config.ini");
  rt::write_file(f,
                 "; comment\r\n[Main]\r\n  Key  =  value with blanks  \r\nq=\"quoted\"\r\nempty=\r\n"
                 "[设置]\r\n规格1=颜色\r\n");
  EXPECT_EQ(rt::ini_read(f, "main", "KEY"), "value with blanks");
  EXPECT_EQ(rt::ini_read(f, "Main", "q"), "quoted");
  EXPECT_EQ(rt::ini_read(f, "Main", "empty", "x"), "");
  EXPECT_EQ(rt::ini_read(f, "设置", "规格1"), "颜色");
  EXPECT_EQ(rt::ini_keys(f, "Main"), (std::vector<std::string>{"Key", "q", "empty"}));
}

TEST(Ini, WritingOneKeyKeepsEveryOtherByte) {
  const std::string f = testsupport::home_path("Config.ini");
  const std::string before = "; top\r\n[A]\r\nx=1\r\ny=2\r\n\r\n[设置]\r\n; note\r\n规格1=0\r\n价格=12.5\r\n";
  rt::write_file(f, before);
  ASSERT_TRUE(rt::ini_write(f, "设置", "规格1", "3"));
  std::string expected = before;
  expected.replace(expected.find("规格1=0"), std::string("规格1=0").size(), "规格1=3");
  EXPECT_EQ(rt::read_file(f), expected);

  ASSERT_TRUE(rt::ini_write(f, "A", "z", "new\r\nline"));
  EXPECT_EQ(rt::read_file(f),
            "; top\r\n[A]\r\nx=1\r\ny=2\r\nz=newline\r\n\r\n[设置]\r\n; note\r\n规格1=3\r\n价格=12.5\r\n");

  ASSERT_TRUE(rt::ini_write(f, "服务", "主机", "h"));
  EXPECT_EQ(rt::ini_read(f, "服务", "主机"), "h");
  EXPECT_EQ(rt::ini_read(f, "A", "x"), "1");
  ASSERT_TRUE(rt::ini_delete_key(f, "A", "y"));
  EXPECT_EQ(rt::ini_read(f, "A", "y", "gone"), "gone");
}

TEST(Ini, CreatesFileAndSection) {
  const std::string f = testsupport::home_path("new.ini");
  ASSERT_TRUE(rt::ini_write(f, "设置", "k", "v"));
  EXPECT_EQ(rt::read_file(f), "[设置]\r\nk=v\r\n");
}

TEST(Ini, TwoProcessesWritingDifferentKeysLoseNeither) {
  const std::string f = testsupport::home_path("Config.ini");
  rt::write_file(f, "[设置]\r\n");
  constexpr int kRounds = 200;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ok = true;
    for (int i = 0; i < kRounds; ++i)
      ok &= rt::ini_write(f, "设置", "child" + std::to_string(i % 7), std::to_string(i));
    ::_exit(ok ? 0 : 1);
  }
  for (int i = 0; i < kRounds; ++i)
    ASSERT_TRUE(rt::ini_write(f, "设置", "parent" + std::to_string(i % 5), std::to_string(i)));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int k = 0; k < 7; ++k) EXPECT_NE(rt::ini_read(f, "设置", "child" + std::to_string(k)), "") << k;
  for (int k = 0; k < 5; ++k) EXPECT_NE(rt::ini_read(f, "设置", "parent" + std::to_string(k)), "") << k;
  EXPECT_EQ(rt::ini_read(f, "设置", "child" + std::to_string((kRounds - 1) % 7)),
            std::to_string(kRounds - 1));
}

}  // namespace
