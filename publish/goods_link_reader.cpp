#include "publish/goods_link_reader.h"

#include "publish/publish_result_text.h"
#include "store/goods_link.h"

namespace lark {

void read_goods_link_context(const rt::Window& /*window*/, const rt::ListView& list, int column_order) {
  const int row = list.current_row();
  if (row < 0) {
    update_goods_link_context([](GoodsLinkContext& c) { c.GoodsLinkCommitId.clear(); });
    return;
  }
  const int title_column = column_order == 0 ? 1 : 2;
  const int status_column = column_order == 0 ? 2 : 1;
  const std::string status = list.cell(row, status_column);
  set_goods_link_context(
      {goods_id_of_result(status), commit_id_of_result(status), list.cell(row, title_column)});
}

}  // namespace lark
