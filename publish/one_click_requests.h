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

// The back office's "error_code" of a draft request it carried out.
inline constexpr int kDraftSuccess = 1000000;

struct BackOfficeGoodsRead {
  // "1000000" when the page was read and the shop has goods, "0" when the
  // total is 0 or less, otherwise the back office's "errorCode" as text (""
  // when no answer came or it could not be read, "errorCode" included).
  std::string code;
  std::string failure;  // why the read failed; "" when it did not
  TextArray ids;        // as the back office wrote them
  int total = 0;        // the shop's goods in the list; 0 when the page was not read
};
// One page (15 goods, newest first) of the shop's goods.
BackOfficeGoodsRead list_back_office_goods(std::string_view is_onsale, int page, int sold_out);

struct DraftCommitsRead {
  // kDraftSuccess with the ids, 0 when the total is 0 or less, otherwise the
  // back office's "error_code".
  int code = 0;
  std::string failure;  // why the read failed; "" when it did not
  TextArray ids;
  int total = 0;  // the commits in the list; 0 when it was not read
  bool listed() const { return code == kDraftSuccess; }
};
// The commits from offset `start` (15 at most).
DraftCommitsRead list_draft_commits(std::string_view start, std::string_view check_status);

struct DraftCommitDone {
  int code = 0;         // the back office's "error_code"; 0 when no answer came
  std::string message;  // its "error_msg", or why no answer came
  bool done() const { return code == kDraftSuccess; }
};
// An id that is not 1 to 20 digits is sent nowhere.
DraftCommitDone delete_draft_commit(std::string_view commit_id);
DraftCommitDone submit_draft_commit(std::string_view commit_id);

}  // namespace lark
