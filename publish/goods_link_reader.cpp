#include "publish/goods_link_reader.h"

#include "publish/publish_result_text.h"
#include "store/goods_link.h"

namespace lark {

void read_goods_link_context(const rt::Window&, const rt::ListView& list, int column_order) {
  const int row = list.current_row();
  // No row, no goods: the ids and title of an earlier row may name goods
  // the list no longer shows.
  if (row < 0) {
    set_goods_link_context({});
    return;
  }
  const int title_column = column_order == 0 ? 1 : 2;
  const int status_column = column_order == 0 ? 2 : 1;
  const ResultLinkIds ids = link_ids_of_result(list.cell(row, status_column));
  set_goods_link_context({ids.goods_id, ids.commit_id, list.cell(row, title_column)});
}

}  // namespace lark
