/*
 * Tests how find_process_window picks a shown window of one process by title and class texts,
 * along with the helpers that read a window's process, title and class and show an owned message
 * box. The fixture loads small forms through the test runtime, shows them, and destroys them after
 * each test. It resets the runtime before and after, so windows, answers and dialog records don't
 * carry into the next test.
 */
#include "images/window_search.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/process_helpers.h"
#include "runtime/forms_testing.h"

namespace {

// Builds minimal form XML where the class and the widget both take the form's name. That name is
// what window_class_name returns.
std::string form_text(const std::string& form) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0"><class>)" +
         form + R"(</class><widget class="QWidget" name=")" + form +
         R"("><layout class="QVBoxLayout" name="l"/></widget><resources/><connections/></ui>)";
}

class WindowSearch : public ::testing::Test {
 protected:
  void SetUp() override { rt::testing::reset(); }
  void TearDown() override {
    for (rt::Window& w : windows_) w.destroy();
    rt::testing::reset();
  }
  // Loads and shows a window; the latest is found first.
  rt::Window open(const std::string& form, const std::string& title) {
    rt::Window w = rt::testing::load_form_text(form, form_text(form));
    w.set_caption(title);
    w.show();
    windows_.push_back(w);
    return w;
  }
  std::vector<rt::Window> windows_;
};

TEST_F(WindowSearch, FindsTheProgramsVisibleWindows) {
  const rt::Window older = open("search_older", "商品列表");
  const rt::Window newer = open("search_newer", "整店采集");
  const int own = lark::current_process_id();

  struct Case {
    const char* what;
    lark::WindowSearch search;
    rt::Window expected;
  };
  // The cases expect part of a text to be enough: "商品" fits "商品列表" and "older" fits
  // "search_older". When both texts are given, either one fitting picks the window. The 60 ms
  // timeout keeps the failing case short.
  const Case cases[] = {
      {"no texts: the first visible window", {}, newer},
      // The empty class text matches any class, so a title alone never narrows the search.
      {"a title alone that fits no title", {.title = "找不到"}, newer},
      {"both texts: the title decides", {.title = "商品", .class_name = "找不到"}, older},
      {"both texts: the class decides", {.title = "找不到", .class_name = "older"}, older},
      {"both texts, nothing fits",
       {.title = "找不到", .class_name = "nowhere", .timeout_ms = 60},
       rt::Window{}},
  };
  for (const Case& c : cases) EXPECT_TRUE(lark::find_process_window(own, c.search) == c.expected) << c.what;

  // The search is limited to the given process id, so one past our own finds nothing.
  EXPECT_FALSE(lark::find_process_window(own + 1).loaded()) << "another process's windows are never seen";
  EXPECT_EQ(lark::window_process_id(newer), own);
  EXPECT_EQ(lark::window_process_id(rt::Window{}), 0);
  EXPECT_EQ(lark::window_title_text(older), "商品列表");
  EXPECT_EQ(lark::window_class_name(older), "search_older");
}

TEST_F(WindowSearch, WithoutAVisibleWindowTheSearchEndsAtOnce) {
  rt::Window hidden = open("search_hidden", "藏起来");
  hidden.hide();
  // No time-out given: the search would otherwise run for a year.
  EXPECT_FALSE(lark::find_process_window(lark::current_process_id()).loaded());
}

TEST_F(WindowSearch, OwnedMessageBoxAnswersTheClassicCodeMinusOne) {
  open("search_owner", "主窗口");
  // The pushed answers are used in order: Ok is expected to give 0 and Cancel 1.
  rt::testing::push_answer(rt::Answer::Ok);
  EXPECT_EQ(lark::show_owned_message_box("确定删除？", 0x31), 0);
  rt::testing::push_answer(rt::Answer::Cancel);
  EXPECT_EQ(lark::show_owned_message_box("确定删除？", 0x31), 1);

  const auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 2u);
  // shown[1] is the dialog answered with Cancel. Its owner is the shown window's class name.
  EXPECT_EQ(shown[1].title, "友情提醒");
  EXPECT_EQ(shown[1].owner, "search_owner");
  EXPECT_EQ(shown[1].buttons, rt::Buttons::OkCancel);
  EXPECT_EQ(shown[1].icon, rt::Icon::Warning);
}

}  // namespace
