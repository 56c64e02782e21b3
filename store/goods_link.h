// The goods link context of the main list's popup: the goods id, the goods
// commit (edit) id and the title of the row the popup was opened on, read out
// of the row's publish result just before the menu opens. The popup's link
// entries (open_or_copy_goods_link) use it; the publish window's list fills
// it the same way for its own menu.
#pragma once

#include <functional>
#include <string>

#include "runtime/forms.h"

namespace lark {

struct GoodsLinkContext {
  std::string GoodsLinkGoodsId;   // between "商品ID：" and the next "，"; empty when none
  std::string GoodsLinkCommitId;  // after "编辑ID：" to the end; empty when none or no row
  std::string GoodsLinkTitle;     // the row's title
};

GoodsLinkContext goods_link_context();
void set_goods_link_context(const GoodsLinkContext& context);

// Runs on the window thread when the seller right-clicks the main list, just
// before the popup "商品列表" opens; the goods popup's reader fills the context
// here. None by default.
using GoodsLinkReader = std::function<void(const rt::Window& main_window)>;
void set_goods_link_reader(GoodsLinkReader reader);
void read_goods_link_before_popup(const rt::Window& main_window);

}  // namespace lark
