// The category and freight-template combos of a test's main window, filled
// as the shop session would: two categories (the second chosen) and one template.
#pragma once

#include "runtime/forms.h"

namespace testsupport {

inline void fill_category_combos(const rt::Window& window) {
  rt::Combo categories = window.combo("组合框_商品分类");
  categories.add_item("女装|连衣裙|100|1");
  categories.add_item("女装-裙装|半身裙|200|2");
  categories.set_current(1);
  rt::Combo templates = window.combo("组合框_运费模板");
  templates.add_item("全国包邮|11|1");
  templates.set_current(0);
}

}  // namespace testsupport
