// The back-office lists the one-click jobs walk (the shop's goods, the goods
// commits) and the two commit operations.
#pragma once

#include <string>
#include <string_view>

#include "foundation/text_helpers.h"

namespace lark {

// The bodies, as the back office reads them.
std::string goods_list_body(std::string_view is_onsale, int sold_out, int page, std::string_view mall_id);
std::string commit_list_body(std::string_view start, std::string_view check_status);
std::string submit_commit_body(std::string_view commit_id);

struct BackOfficeGoodsRead {
  // "1000000" when the page was read and the shop has goods, "0" when the
  // total is 0 or less, otherwise the back office's "errorCode" as text (""
  // when no answer came or it could not be read, "errorCode" included).
  std::string code;
  std::string failure;  // why the read failed; "" when it did not
};
// One page (15 goods, newest first) of the shop's goods. Ids are appended
// as given, names and pictures when their arrays are given.
BackOfficeGoodsRead list_back_office_goods(std::string_view is_onsale, TextArray& ids, TextArray* names,
                                           TextArray* images, int page, int sold_out, int& total);

struct DraftCommitsRead {
  // 1000000 with the ids, 0 when the total is 0 or less, otherwise the back
  // office's "error_code".
  int code = 0;
  std::string failure;  // why the read failed; "" when it did not
};
// The commits from offset `start` (15 at most); `ids` is emptied first.
DraftCommitsRead list_draft_commits(TextArray& ids, std::string_view start, std::string_view check_status,
                                    int& total);

// The back office's "error_code" (0 when no answer came); "error_msg" goes to
// `message`. An id that is not 1 to 20 digits is sent nowhere.
int delete_draft_commit(std::string_view commit_id, std::string& message);
int submit_draft_commit(std::string_view commit_id, std::string& message);

}  // namespace lark
