#include "store/combo_choice.h"

#include <gtest/gtest.h>

#include "runtime/forms_testing.h"

namespace {

const char* const kForm = R"(<ui version="4.0"><class>w</class>
<widget class="QWidget" name="w"><widget class="QComboBox" name="组合框_商品分类"/></widget></ui>)";

TEST(ComboChoice, ByIndexOrByStoredLine) {
  struct Case {
    bool by_value;
    int index;
    const char* value;
    int selected;
  };
  const Case cases[] = {
      {false, 2, "", 2},        {false, 3, "", 0},  // beyond the items: nothing
      {true, 0, "x|鞋|9|2", 1},                     // the stored line's number, not its text
      {true, 0, "x|鞋|9|7", 0},                     // a number beyond the items: nothing
      {true, 0, "a|袜", 2},                         // no number: the first item holding the whole line
      {true, 0, "鞋", 1},       {true, 0, "无此项", 0},
  };
  rt::Window window = rt::testing::load_form_text("w", kForm);
  rt::Combo combo = window.combo("组合框_商品分类");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    combo.clear();
    combo.add_items({"a|帽|1|1", "a|鞋|2|2", "a|袜|3|3"});
    combo.set_current(0);
    lark::select_combo_item_by_value(window, "组合框_商品分类", c.by_value, c.index, c.value);
    EXPECT_EQ(combo.current(), c.selected);
  }
  window.destroy();
}

}  // namespace
