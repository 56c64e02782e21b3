#include "publish/publish_window.h"

#include <algorithm>
#include <map>

#include "foundation/service_settings.h"
#include "platform/shop_session.h"
#include "publish/goods_link_reader.h"
#include "publish/goods_request_owner.h"
#include "publish/publish_result_text.h"
#include "publish/publish_settings.h"
#include "publish/publish_worker.h"
#include "runtime/forms_commands.h"
#include "runtime/guarded.h"
#include "runtime/hooks.h"
#include "runtime/ini.h"
#include "store/app_flags.h"
#include "store/list_commands.h"
#include "store/local_store.h"
#include "store/main_list.h"
#include "store/product_record.h"
#include "store/product_records.h"

namespace lark {
namespace {

constexpr std::string_view kAutoStartTimer = "时钟_发布商品_自动开始";
constexpr std::string_view kRequestOutHere = "本程序的发布请求仍在等待平台应答，不能重新发布";
constexpr std::string_view kRequestOutElsewhere = "另一程序的发布请求仍在等待平台应答，不能重新发布";

rt::Guarded<rt::Window> g_window;
rt::Guarded<TextArray> g_queue;  // what the list shows and the worker publishes
// The log of the window the seller closed last: opened again for the same
// products, the window shows it again, as closing it began no new run.
struct ClosedLog {
  std::vector<std::string> products;  // queued_products() of its queue
  std::string text;
};
rt::Guarded<ClosedLog> g_closed_log;
rt::Hook<PublishWindowHooks> g_hooks{"set_publish_window_hooks"};

PublishWindowHooks hooks() { return g_hooks.get(); }

void set_shown_queue(const TextArray& queue) { g_queue.set(queue); }

void write_publish_setting(std::string_view key, std::string_view value) {
  if (const rt::IniWritten written = write_program_setting(key, value); !written)
    tell_setting_not_saved(written, [](const std::string& text) { rt::warn(text); });
}

// The products a queue names, in no order: a queue made again of the same
// products numbers their rows afresh.
std::vector<std::string> queued_products(const TextArray& queue) {
  std::vector<std::string> keys;
  for (const std::string& item : queue) {
    const TextArray parts = split_queue_item(item);
    if (parts.size() >= 3) keys.push_back(parts[1] + std::string(kProductKeySeparator) + parts[2]);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

bool on_close_query() {
  const rt::Window window = publish_window();
  if (PublishingFlag.load() != 1) {
    if (window.loaded())
      g_closed_log.set({queued_products(shown_publish_queue()), window.edit_box(kPublishLog).text()});
    return true;
  }
  rt::MessageBoxOptions options;
  options.buttons = rt::Buttons::YesNo;
  options.icon = rt::Icon::Warning;
  options.owner = &window;
  if (rt::message_box("正在发布商品，请问是否停止？", "提示", options) == rt::Answer::Yes)
    PublishStopFlag = 1;
  return false;
}

void bind_settings(rt::Window& window) {
  for (const PublishSettingBox& box : publish_setting_boxes()) {
    window.check_box(box.box).on_click([box] {
      write_publish_setting(box.key, publish_window().check_box(box.box).checked() ? "1" : "0");
      load_publish_settings();
    });
  }
  window.edit_box(kPublishIntervalBox).on_edited([] {
    write_publish_setting(kPublishIntervalKey,
                          trim_blanks(publish_window().edit_box(kPublishIntervalBox).text()));
  });
}

void release_chosen_rows() {
  const rt::Window window = publish_window();
  if (!window.loaded()) return;
  const rt::ListView list = window.list_view(kPublishList);
  std::vector<int> rows = list.selected_rows();
  if (rows.empty() && list.current_row() >= 0) rows.push_back(list.current_row());
  const HeldRelease release = release_held_products(rows);
  if ((release.released > 0 || release.kept > 0) && release.still_out == 0 && release.failed == 0) return;
  rt::MessageBoxOptions options;
  options.icon = release.failed > 0 ? rt::Icon::Warning : rt::Icon::Information;
  options.owner = &window;
  TextArray lines;
  if (release.still_out > 0)
    lines.push_back(std::to_string(release.still_out) +
                    "个商品的发布请求仍在等待平台应答，未重新发布；请等发布结束后再核对");
  if (release.failed > 0 && !release.failures.empty()) {
    // Counted apart from what was never held: these products stay held.
    lines.push_back(std::to_string(release.failed) + "个商品未能重新发布：");
    lines.insert(lines.end(), release.failures.begin(), release.failures.end());
  }
  // A failure the store has told the seller itself is not told again.
  if (lines.empty() && release.failed > 0) return;
  if (lines.empty()) lines.push_back("选中的商品没有等待核对的发布结果");
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\r\n") + line;
  rt::message_box(text, "提示", options);
}

void bind_popup(rt::Window& window) {
  rt::Menu menu = window.popup_menu(kPublishedGoodsMenu);
  menu.add_item("商品预览", [] { open_or_copy_goods_link(0); });
  menu.add_item("复制商品ID", [] { open_or_copy_goods_link(1); });
  menu.add_item("复制商品标题", [] { open_or_copy_goods_link(4); });
  menu.add_item("在网页后台编辑", [] { open_or_copy_goods_link(2); });
  menu.add_item("打开编辑列表页", [] { open_or_copy_goods_link(3); });
  // The main window's own entry of that caption does the same.
  menu.add_item("复制网页编辑网址", [] { open_or_copy_goods_link(5); });
  menu.add_item(kReleaseHeldCaption, release_chosen_rows);
  window.list_view(kPublishList).on_right_click([](rt::Point at) {
    const rt::Window w = publish_window();
    read_goods_link_context(w, w.list_view(kPublishList), 0);
    w.popup_menu(kPublishedGoodsMenu).popup(at);
  });
}

void on_created(rt::Window& window) {
  g_window.set(window);
  window.button(kStartPublishButton).on_click([] {
    if (ShopAuthorisedFlag.load() == 1) {
      load_publish_settings();
      start_publishing();
    } else {
      main_list_window().timer(kReloginTimer).set_interval(1);
    }
  });
  window.button(kStopPublishButton).on_click(stop_publishing);
  bind_settings(window);
  bind_popup(window);
  window.timer(kAutoStartTimer);
  window.on_close_query(on_close_query);
  // A closed window's widgets may go only after the seller opened the next
  // one: that window's run and log are its own.
  window.on_destroyed([] {
    if (!publish_window().loaded()) stop_publishing();
  });
  if (const PublishWindowHooks h = hooks(); h.hide_collect_window) h.hide_collect_window();
}

// What the window does each time it is shown with a queue.
void take_queue(const TextArray& queue, bool opened) {
  // The worker publishes what the list shows; a run keeps both until it ends.
  if (PublishingFlag.load() == 1) return;
  // The log tells of the products on show: other products start without
  // the last run's lines, the same ones keep them to be read again, in a
  // window still open or one opened again after the seller closed it.
  const std::vector<std::string> products = queued_products(queue);
  if (const rt::Window window = publish_window(); window.loaded()) {
    if (opened) {
      const ClosedLog closed = g_closed_log.get();
      if (closed.products == products) window.edit_box(kPublishLog).set_text(closed.text);
    } else if (products != queued_products(shown_publish_queue())) {
      window.edit_box(kPublishLog).set_text("");
    }
  }
  set_shown_queue(queue);
  load_publish_settings();
  fill_publish_list();
  if (PublishAfterMoveFlag.load() == 1) start_publishing();
}

}  // namespace

void set_publish_window_hooks(PublishWindowHooks hooks) { g_hooks.set(std::move(hooks)); }

const std::vector<rt::UnitSpec>& publish_window_units() {
  using K = rt::UnitKind;
  static const std::vector<rt::UnitSpec> units = [] {
    std::vector<rt::UnitSpec> u = {
        {std::string(kStartPublishButton), K::Button},
        {std::string(kStopPublishButton), K::Button},
        {std::string(kPublishIntervalBox), K::EditBox},
        {"标签10", K::Label},
        {"标签11", K::Label},
        {std::string(kPublishList), K::ListView},
        {std::string(kPublishLog), K::EditBox},
        {"标签1", K::Label},
        {"选择框_主图防止白边", K::CheckBox},
        {"选择框_发布后自动打折", K::CheckBox},
        {"选择框_细节图自动补齐", K::CheckBox},
    };
    for (const PublishSettingBox& box : publish_setting_boxes())
      u.push_back({std::string(box.box), K::CheckBox});
    return u;
  }();
  return units;
}

rt::Window show_publish_window(const TextArray& queue) {
  if (rt::Window window = publish_window(); window.loaded()) {
    take_queue(queue, false);
    window.restore();
    window.bring_to_front();
    return window;
  }
  rt::Window::Options options;
  const rt::Window main = main_list_window();
  options.owner = main.loaded() ? &main : nullptr;
  rt::Window window = rt::Window::load(kPublishWindowForm, on_created, options);
  take_queue(queue, true);
  return window;
}

rt::Window publish_window() {
  // Asked with the lock let go: from a worker, loaded() waits for the window thread.
  const rt::Window window = g_window.get();
  return window.loaded() ? window : rt::Window();
}

namespace {

// What 核对后重新发布 asks before it ends a hold whose sender cannot be looked at.
std::string held_elsewhere_question(const GoodsRequestMarkInfo& mark) {
  return held_elsewhere_text(mark) +
         "。\r\n请先到店铺后台核对：商品未创建时选“是”重新发布；"
         "已创建时选“否”，商品保持暂缓。";
}

}  // namespace

HeldRelease release_held_products(const std::vector<int>& rows) {
  static constexpr std::string_view kUnpublished = "未发布";
  const TextArray queue = shown_publish_queue();
  const rt::Window window = publish_window();
  rt::ListView list = window.loaded() ? window.list_view(kPublishList) : rt::ListView();
  HeldRelease release;
  // Each chosen product once, however many of its rows were chosen: a hold
  // is the product's, so all its rows follow what became of it.
  std::vector<std::string> keys;
  std::map<std::string, std::size_t, std::less<>> key_at;
  for (const int row : rows) {
    if (row < 0 || static_cast<std::size_t>(row) >= queue.size()) continue;
    const TextArray parts = split_queue_item(queue[static_cast<std::size_t>(row)]);
    if (parts.size() != 4) continue;
    std::string key = parts[1] + std::string(kProductKeySeparator) + parts[2];
    if (key_at.try_emplace(key, keys.size()).second) keys.push_back(std::move(key));
  }
  // The rows of each product in the list as it is now. Taken again after
  // each wait (a store call, the seller's box): the list may have been
  // filled afresh meanwhile, and a row remembered from before would be
  // another product's.
  TextArray rows_read_from = queue;
  std::vector<std::vector<int>> rows_of(keys.size());
  const auto find_rows = [&] {
    for (std::vector<int>& of_key : rows_of) of_key.clear();
    for (std::size_t row = 0; row < rows_read_from.size() && !keys.empty(); ++row) {
      const TextArray parts = split_queue_item(rows_read_from[row]);
      if (parts.size() != 4) continue;
      const auto found = key_at.find(parts[1] + std::string(kProductKeySeparator) + parts[2]);
      if (found != key_at.end()) rows_of[found->second].push_back(static_cast<int>(row));
    }
  };
  const auto follow_the_list = [&] {
    TextArray now = shown_publish_queue();
    if (now == rows_read_from) return;
    rows_read_from = std::move(now);
    find_rows();
  };
  find_rows();
  // Looked at and released in one transaction: only what is held when the
  // seller releases it goes back to 未发布, and never a request that a
  // running program still waits on: its answer may make the goods yet.
  // Whether a program of another computer, or the sender of the original
  // of a copy, still waits cannot be known here: the seller, having looked
  // in the shop, decides, and the hold ends only if it is still that mark.
  // All chosen products go in one store call: the window thread pumps while
  // a worker writes them, and never loops over the store.
  std::vector<std::string> waiting_owner(keys.size()), ask_about(keys.size());
  const auto release_if = [&](const std::vector<std::size_t>& which, bool confirmed) {
    std::vector<std::string> asked;
    for (const std::size_t k : which) asked.push_back(keys[k]);
    static const std::vector<int> kDeciding = {kProductStatusField, kProductResultField,
                                               kProductSavedTimeField};
    return change_product_records(
        asked, kDeciding,
        [&](std::size_t at, const TextArray& before) -> ProductFieldValues {
          const std::size_t k = which[at];
          const AskedFields was(kDeciding, before);
          const std::string status = was[kProductStatusField], result = was[kProductResultField];
          if (!product_held(status, result)) return {};
          const GoodsRequestMarkInfo mark = read_goods_request_mark(result);
          if (confirmed && result != ask_about[k]) return {};
          if (!confirmed && !mark.owner.empty()) {
            // A sender of this computer still running waits on the request,
            // also where this is a copy of its product: released now, the
            // same goods could go out twice.
            const GoodsRequestSender sender = goods_request_sender(mark.owner);
            if (sender == GoodsRequestSender::ThisProgram || sender == GoodsRequestSender::Running) {
              waiting_owner[k] = mark.owner;
              return {};
            }
            if (mark.copied || sender == GoodsRequestSender::OtherComputer) {
              ask_about[k] = result;
              return {};
            }
          }
          // Stamped as every writer stamps it: an editor showing the hold
          // must not save it back over the release.
          return {{kProductStatusField, publish_status_text(kUnpublishedStatus)},
                  {kProductResultField, std::string(kUnpublished)},
                  {kProductSavedTimeField, next_saved_time(was[kProductSavedTimeField])}};
        },
        {}, nullptr);
  };
  // A failed write is told with the cause its result carries.
  std::vector<std::string> failure_of(keys.size());
  const auto note_failures = [&](const std::vector<std::size_t>& which,
                                 const std::vector<ProductCall>& results) {
    for (std::size_t at = 0; at < which.size(); ++at)
      if (product_change_failed(results[at].result))
        failure_of[which[at]] = product_write_failure_text(results[at]);
  };
  std::vector<std::size_t> all(keys.size());
  for (std::size_t k = 0; k < all.size(); ++k) all[k] = k;
  std::vector<ProductCall> changed = release_if(all, false);
  note_failures(all, changed);
  follow_the_list();
  std::vector<std::size_t> confirmed;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (!waiting_owner[k].empty()) {
      ++release.still_out;
      for (const int row : rows_of[k])
        list.set_cell(row, 2, own_goods_request(waiting_owner[k]) ? kRequestOutHere : kRequestOutElsewhere);
      continue;
    }
    if (ask_about[k].empty()) continue;
    rt::MessageBoxOptions options;
    options.buttons = rt::Buttons::YesNo;
    options.icon = rt::Icon::Question;
    options.owner = window.loaded() ? &window : nullptr;
    const rt::Answer answer = rt::message_box(held_elsewhere_question(read_goods_request_mark(ask_about[k])),
                                              "核对后重新发布", options);
    // The box pumped: a still-out product after it is shown on its row as it is now.
    follow_the_list();
    if (answer != rt::Answer::Yes) {
      ++release.kept;
      continue;
    }
    confirmed.push_back(k);
  }
  if (!confirmed.empty()) {
    std::vector<ProductCall> second = release_if(confirmed, true);
    note_failures(confirmed, second);
    for (std::size_t c = 0; c < confirmed.size(); ++c) changed[confirmed[c]] = std::move(second[c]);
  }
  follow_the_list();
  // Both lists follow in one write each, painting suspended.
  std::vector<std::string> released;
  std::vector<rt::ListView::CellText> shown;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    // Still out and kept were told above, whatever became of their file.
    const bool settled =
        !waiting_owner[k].empty() ||
        (!ask_about[k].empty() && std::find(confirmed.begin(), confirmed.end(), k) == confirmed.end());
    if (product_change_failed(changed[k].result) && !settled) {
      ++release.failed;
      const std::string& text = failure_of[k];
      if (!text.empty() &&
          std::find(release.failures.begin(), release.failures.end(), text) == release.failures.end())
        release.failures.push_back(text);
    }
    if (changed[k].result != ProductResult::Done) continue;
    ++release.released;
    for (const int row : rows_of[k]) shown.push_back({row, 2, std::string(kUnpublished)});
    released.push_back(keys[k]);
  }
  list.set_cells(shown);
  write_rows_with_keys(
      main_product_list(), released,
      std::vector<TextArray>(released.size(), {make_field_pair(kColumnStatus, kUnpublished)}));
  return release;
}

TextArray shown_publish_queue() { return g_queue.get(); }

}  // namespace lark
