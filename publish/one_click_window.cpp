#include "publish/one_click_window.h"

#include <mutex>
#include <set>
#include <string>

#include "foundation/misc_helpers.h"
#include "platform/merchant_session.h"
#include "platform/shop_session_globals.h"
#include "publish/back_office_requests.h"
#include "publish/goods_sale_status.h"
#include "publish/one_click_requests.h"
#include "runtime/forms_commands.h"
#include "runtime/hooks.h"
#include "runtime/jobs.h"

namespace lark {
namespace {

constexpr std::string_view kForm = "one_click_window";
constexpr std::string_view kLog = "编辑框_显示";
constexpr std::string_view kStopButton = "按钮_一键搞定_停止";
constexpr std::string_view kStopTimer = "时钟_一键搞定_停止";
constexpr std::string_view kNeedsLogin = "此操作需要登录网页后台，请先登录后再来继续操作";
constexpr std::string_view kNeedsAuthorisation = "此操作需要重新授权，请先为此店铺授权";
constexpr long long kPauseUs = 100000;
constexpr int kPageSize = 15;
// A stopped job finishes the operation in hand; one stuck in the platform's
// resends is cut after this long.
constexpr int kStopGraceMs = 3000;

struct JobButton {
  std::string_view name;
  bool goods;      // a goods job; else a draft job
  int list_state;  // is_onsale, or the check status
  int sold_out;
  int action;
  std::string_view needs_login;
};

constexpr JobButton kButtons[] = {
    {"按钮_一键删除所有编辑中的商品", false, 0, 0, 0, kNeedsAuthorisation},
    {"按钮_一键删除所有已驳回的商品", false, 3, 0, 0, kNeedsLogin},
    {"按钮_一键提交审核所有编辑中的商品", false, 0, 0, 1, kNeedsLogin},
    {"按钮_一键下架所有已上架的商品", true, 1, 0, 2, kNeedsLogin},
    {"按钮_一键上架所有已下架的商品", true, 0, 0, 1, kNeedsLogin},
    {"按钮_一键下架所有已售罄的商品", true, 1, 1, 2, kNeedsLogin},
    {"按钮_一键删除所有已下架的商品", true, 0, 0, 3, kNeedsLogin},
};

struct OneClick {
  rt::Window window;
  rt::Window owner;
  rt::Job job;
};

rt::Hook<std::function<void(int)>> g_login_opener{"set_one_click_login_opener"};

OneClick& state() {
  static OneClick s;
  return s;
}

std::function<void(int)> login_opener() { return g_login_opener.get(); }

void log_line(const std::string& text) { state().window.edit_box(kLog).append_line(text); }

std::string entry_line(int page, std::size_t i, std::size_t n, const std::string& id,
                       const std::string& message) {
  return "页数：" + std::to_string(page) + " 商品个数：" + std::to_string(i) + "/" + std::to_string(n) +
         " 商品ID：" + id + " 【" + message + "】";
}

void log_failed_read(int page, const std::string& why) {
  log_line("页数：" + std::to_string(page) + " 读取列表失败【" + why + "】");
}

bool stopped() { return OneClickStopFlag.load() == 1 || rt::job_stop_requested(); }

// One page of entries: each id once per run, and only ids that are plain
// numbers reach a request. False when the job was stopped.
bool work_page(int page, const TextArray& ids, std::set<std::string>& handled,
               const std::function<bool(const std::string& id, std::string& message)>& operate) {
  std::string message;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string& id = ids[i];
    if (!handled.insert(id).second) continue;
    if (!valid_platform_id(id)) {
      log_line(entry_line(page, i + 1, ids.size(), id, "ID无效，已跳过"));
      continue;
    }
    const bool done = operate(id, message);
    if (done) message = "成功";
    // 停止 lets the item in hand finish, and the shop has changed it: its line
    // is written before the job ends. A call the job's own stop cut short
    // (resends given up) changed nothing and has no last word to tell.
    if (done || !rt::job_stop_requested()) log_line(entry_line(page, i + 1, ids.size(), id, message));
    if (stopped() || !rt::job_pause(kPauseUs)) return false;
  }
  return true;
}

void start_job(const JobButton& button) {
  OneClick& s = state();
  if (s.job.running()) return;
  set_one_click_buttons_disabled(true);
  s.window.timer(kStopTimer).stop();
  OneClickStopFlag = 0;
  OneClickIsOnsale = button.list_state;
  OneClickSoldOut = button.sold_out;
  rt::JobOptions options;
  options.name = std::string(button.name);
  // The buttons come back only once the job has ended, so a click can never
  // meet a job that is still finishing.
  options.on_finished = [] { set_one_click_buttons_disabled(false); };
  s.job = s.window.start_job(
      [button, window = s.window] {
        const SessionCheck session = merchant_session()->check_session();
        if (stopped()) return;
        BackOfficeSessionOk = session.live() ? 1 : 0;
        if (!session.live()) {
          rt::MessageBoxOptions box;
          box.icon = rt::Icon::Warning;
          box.owner = &window;
          // A back office that does not answer is no ended session: a login changes nothing.
          if (session.state == SessionState::Unreachable) {
            rt::message_box(session.unreachable_text(), "提示", box);
            return;
          }
          rt::message_box(button.needs_login, "提示", box);
          rt::job_deliver([] {
            if (const auto open = login_opener()) open(3);
          });
          return;
        }
        if (button.goods)
          run_one_click_goods_job(button.action);
        else
          run_one_click_draft_job(button.action);
      },
      std::move(options));
}

void request_stop() {
  OneClickStopFlag = 1;
  state().window.timer(kStopTimer).start_once(kStopGraceMs);
}

bool on_close_query() {
  OneClick& s = state();
  if (!s.job.running()) return true;
  OneClickStopFlag = 1;
  for (int waited = 0; s.job.running() && waited < kStopGraceMs; waited += 20) delay_us(20000);
  s.job.stop();
  return true;
}

void on_created(rt::Window& window) {
  OneClick& s = state();
  s.window = window;
  for (const JobButton& button : kButtons)
    window.button(button.name).on_click([&button] { start_job(button); });
  window.button(kStopButton).on_click(request_stop);
  window.timer(kStopTimer, [] {
    OneClick& st = state();
    st.window.timer(kStopTimer).stop();
    st.job.request_stop();
  });
  window.on_close_query(on_close_query);
  window.on_destroyed([] { state().job.request_stop(); });
}

}  // namespace

void set_one_click_login_opener(std::function<void(int mode)> opener) {
  g_login_opener.set(std::move(opener));
}

rt::Window open_one_click_window(const rt::Window& main_window) {
  OneClick& s = state();
  if (s.window.loaded()) {
    s.window.restore();
    s.window.bring_to_front();
    return s.window;
  }
  s.job = rt::Job();
  s.owner = main_window;
  rt::Window::Options options;
  options.owner = main_window.loaded() ? &s.owner : nullptr;
  return rt::Window::load(kForm, on_created, options);
}

rt::Window one_click_window() {
  const OneClick& s = state();
  return s.window.loaded() ? s.window : rt::Window();
}

void run_one_click_goods_job(int action) {
  OneClickStopFlag = 0;
  set_one_click_buttons_disabled(true);
  const std::string is_onsale = std::to_string(OneClickIsOnsale.load());
  const int sold_out = OneClickSoldOut.load();
  const BackOfficeGoodsRead first = list_back_office_goods(is_onsale, 1, sold_out);
  if (!first.failure.empty()) log_failed_read(1, first.failure);
  // Each goods item leaves the list it was read from, so the pages are
  // walked from the last: the pages still to come keep their goods.
  const int pages = first.total / kPageSize + 1;
  std::set<std::string> handled;
  const std::string mode = std::to_string(action);
  for (int page = pages; page >= 1 && !stopped(); --page) {
    const BackOfficeGoodsRead read = list_back_office_goods(is_onsale, page, sold_out);
    // Page 1 read again for its goods and refused as before is no new word.
    if (!read.failure.empty() && !(page == 1 && read.failure == first.failure))
      log_failed_read(page, read.failure);
    const bool went_on = work_page(page, read.ids, handled, [&](const std::string& id, std::string& message) {
      return set_goods_sale_status_or_delete(id, mode, message) == kBackOfficeSuccess;
    });
    if (!went_on || stopped() || !rt::job_pause(kPauseUs)) break;
  }
}

void run_one_click_draft_job(int action) {
  OneClickStopFlag = 0;
  set_one_click_buttons_disabled(true);
  const std::string status = std::to_string(OneClickIsOnsale.load());
  const DraftCommitsRead first = list_draft_commits("0", status);
  if (!first.failure.empty()) log_failed_read(1, first.failure);
  std::set<std::string> handled;
  const int pages = first.listed() ? (first.total + kPageSize - 1) / kPageSize : 0;
  for (int k = pages - 1; k >= 0 && !stopped(); --k) {
    const DraftCommitsRead read = list_draft_commits(std::to_string(k * kPageSize), status);
    if (!read.failure.empty()) {
      log_failed_read(k + 1, read.failure);
      break;
    }
    const bool went_on =
        work_page(k + 1, read.ids, handled, [&](const std::string& id, std::string& message) {
          DraftCommitDone result = action == 1 ? submit_draft_commit(id) : delete_draft_commit(id);
          message = std::move(result.message);
          return result.done();
        });
    if (!went_on || !rt::job_pause(kPauseUs) || read.ids.empty() || stopped()) break;
  }
}

void set_one_click_buttons_disabled(bool disabled) {
  const rt::Window window = state().window;
  for (const JobButton& button : kButtons) window.button(button.name).set_enabled(!disabled);
}

const std::vector<rt::UnitSpec>& one_click_window_units() {
  static const std::vector<rt::UnitSpec> units = [] {
    std::vector<rt::UnitSpec> list = {{std::string(kLog), rt::UnitKind::EditBox},
                                      {std::string(kStopButton), rt::UnitKind::Button}};
    for (const JobButton& button : kButtons) list.push_back({std::string(button.name), rt::UnitKind::Button});
    return list;
  }();
  return units;
}

}  // namespace lark
