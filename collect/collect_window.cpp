#include "collect/collect_window.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "collect/item_page_parser.h"
#include "collect/item_urls.h"
#include "collect/mall_goods_lister.h"
#include "collect/site_cookies.h"
#include "foundation/service_settings.h"
#include "foundation/typed_numbers.h"
#include "images/image_pipeline.h"
#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/forms_commands.h"
#include "runtime/forms_text_files.h"
#include "runtime/guarded.h"
#include "runtime/hooks.h"
#include "runtime/ini.h"
#include "runtime/jobs.h"
#include "runtime/process.h"
#include "store/app_flags.h"
#include "store/editor_state.h"
#include "store/local_store.h"
#include "store/main_list.h"
#include "store/product_editor.h"
#include "store/product_intake.h"
#include "store/product_record.h"
#include "store/sku_map.h"

namespace lark {

namespace {

constexpr std::string_view kForm = "collect_window";
constexpr std::string_view kTabs = "选择夹1";
constexpr std::string_view kSingleUrl = "编辑框_商品网址_单个";
constexpr std::string_view kUrlList = "编辑框_商品网址_多个";
constexpr std::string_view kShopId = "编辑框_店铺ID";
constexpr std::string_view kFirstPage = "编辑框_全店_页数z";
constexpr std::string_view kLastPage = "编辑框_全店_页数y";
constexpr std::string_view kLog = "编辑框_采集日志";
constexpr std::string_view kProgress = "标签_商品加载进度";
constexpr std::string_view kPanel = "画板_商品加载";
constexpr std::string_view kImportButton = "按钮_导入网址数据";
constexpr std::string_view kAppendBox = "选择框_追加粘贴";
constexpr std::string_view kImportBox = "选择框_导入模式";
constexpr std::string_view kListReadingNote = "标签_网址文件编码";
constexpr std::string_view kListReadingAgain = "按钮_网址文件重新选择编码";
constexpr std::string_view kOnTopBox = "选择框_采集窗口_在最前面";
constexpr std::string_view kAlphaBox = "选择框_采集窗口_透明化";
constexpr std::string_view kLoginTimer = "时钟_载入登录窗口";
constexpr std::string_view kPublishTimer = "时钟_发布商品";
constexpr std::string_view kEffectTimer = "时钟_窗口特效";
constexpr std::string_view kCategoryCombo = "组合框_商品分类";

// The start buttons with their captions, and the one that empties the boxes.
constexpr std::pair<std::string_view, std::string_view> kStartButtons[] = {
    {"按钮_采集商品", "一键采集"}, {"按钮_一键搬家", "一键搬家"}, {"按钮_下载图片", "下载图片"}};
constexpr std::string_view kClearButton = "按钮_清空网址";

constexpr std::string_view kPriceRuleNotice =
    "2018.8.10日起拼多多实施新的价格规则，规定发布商品加价幅度不能超过原商品价格的10%"
    "，为了适应新规则软件会智能调整"
    "加价幅度，控制在原商品价格10%之内。\r\n"
    "如果加价幅度小于10%，软件会按照功能设置里面的团购价=采集价+多少钱去加价。\r\n"
    "此为拼多多的强制性规则，加价超过10%将禁止发布！请您悉知";

rt::Guarded<rt::Window> g_window;  // the collect window, loaded once
rt::Hook<CollectWindowHooks> g_hooks{"set_collect_window_hooks"};
rt::Guarded<std::string> g_progress_text;
rt::Job g_job;                       // window thread only
rt::ChosenTextFile g_url_list_file;  // window thread only: the list last imported

CollectWindowHooks hooks() { return g_hooks.get(); }

rt::Window main_window_handle() {
  const CollectWindowHooks h = hooks();
  return h.main_window ? h.main_window() : rt::Window();
}

void set_progress_text(std::string text) { g_progress_text.set(std::move(text)); }

std::string setting(std::string_view key) { return rt::ini_read(config_path(), "设置", key); }
// Flags kept by the main window's settings, read as it reads them; it tells
// the seller of a value that does not read.
int setting_int(std::string_view key) {
  return static_cast<int>(read_typed_whole(setting(key), kSettingNumber).value_or(0));
}

void warn_box(std::string_view text, const rt::Window& owner) {
  rt::MessageBoxOptions options;
  options.icon = rt::Icon::Warning;
  options.owner = owner.loaded() ? &owner : nullptr;
  rt::message_box(text, "提示", options);
}

// How the run in progress on this thread shows intake's texts: boxes for one
// URL, log lines naming the URL for lists and shops (thousands of lines must
// not raise thousands of boxes). A context handed down to the intake boxes
// for the item being stored; what the intake came to comes back in its result.
struct RunReport {
  int log_mode = 0;
  std::string url;
};
thread_local const RunReport* t_report = nullptr;

void report(std::string_view text, int log_mode, std::string_view log_text) {
  const rt::Window window = collect_window();
  if (log_mode == 1) {
    rt::EditBox log = window.edit_box(kLog);
    append_log_line([&log](std::string_view t) { log.append_text(t); }, log_text);
  } else {
    warn_box(text, window);
  }
}

// A page that did not come says nothing of the item: the seller reads why.
std::string report_fetch_failure(const std::string& cause, int log_mode, std::string_view url) {
  const std::string text = "商品页面获取失败（" + cause + "）";
  report(text, log_mode, text + "：" + std::string(url));
  return text;
}

void report_intake_text(std::string_view text) {
  if (!t_report) return show_store_message(text);
  report(text, t_report->log_mode, std::string(text) + "：" + t_report->url);
}

// How the run went, for its end line in the program log: a maintainer reads
// there what the seller's log box or boxes said.
struct CollectTally {
  // What the run does to an item, in its own word: 下载图片 stores no
  // product, so it says it downloaded rather than collected.
  std::string_view verb = "采集";
  std::size_t items = 0, stored = 0;
  std::size_t short_of_pictures = 0;  // stored, but a picture did not come
  rt::JobTally failures;

  std::string text() const {
    std::string done =
        "商品 " + std::to_string(items) + " 个：已" + std::string(verb) + " " + std::to_string(stored);
    if (short_of_pictures > 0) done += "（图片不全 " + std::to_string(short_of_pictures) + "）";
    return failures.text(done);
  }
  // The counts alone, for the progress label under the start buttons: the
  // first cause is the log's to tell.
  std::string end_text(bool stopped) const {
    std::string text = std::string(verb) + (stopped ? "已停止" : "结束") + "：商品 " + std::to_string(items) +
                       " 个，已" + std::string(verb) + " " + std::to_string(stored);
    // An item stored short of a picture stops 发布商品; "失败 0" alone would
    // read as a run ready to publish.
    if (short_of_pictures > 0) text += "（图片不全 " + std::to_string(short_of_pictures) + "）";
    return text + "，失败 " + std::to_string(failures.failed);
  }
};

// Image work outside a collect run may come before the window was ever
// loaded: its progress then goes nowhere.
class ProgressSink : public ImageProgressSink {
 public:
  std::string collect_progress_text() override { return lark::collect_progress_text(); }
  void set_progress_label(std::string_view text) override {
    if (const rt::Window window = collect_window(); window.loaded()) window.label(kProgress).set_text(text);
  }
  void show_loading_panel() override {
    if (const rt::Window window = collect_window(); window.loaded()) window.panel(kPanel).set_visible(true);
  }
};

// The URL lines of the current tab; false when the run ended early with a message.
bool read_url_source(const rt::Window& window, TextArray& lines, int& log_mode) {
  switch (window.tab_control(kTabs).current()) {
    case 0: {
      std::string url = clean_url_line(window.edit_box(kSingleUrl).text());
      if (!url.empty()) lines.push_back(std::move(url));
      log_mode = 0;
      return true;
    }
    case 1:
      lines = url_list_from_box(window.edit_box(kUrlList).text());
      log_mode = 1;
      return true;
    case 2: {
      const std::string shop_id = remove_all_spaces(window.edit_box(kShopId).text());
      const std::string first_text = window.edit_box(kFirstPage).text();
      const std::string last_text = window.edit_box(kLastPage).text();
      const std::optional<std::int64_t> first_read = read_typed_whole(first_text, kPageNumber);
      const std::optional<std::int64_t> last_read = read_typed_whole(last_text, kPageNumber);
      if (!first_read || !last_read) {
        const std::string text = !first_read ? typed_number_refusal("起始页数", first_text, kPageNumber)
                                             : typed_number_refusal("结束页数", last_text, kPageNumber);
        rt::job_log_outcome(text);
        warn_box(text, window);
        return false;
      }
      // Nine digits at most: within an int.
      const int first = static_cast<int>(*first_read), last = static_cast<int>(*last_read);
      if (shop_id.empty() || first > last) {
        const char* text =
            shop_id.empty() ? "店铺ID不能为空，请填写" : "页数有错误，前面页数必须小于或等于后面页数，请修改";
        rt::job_log_outcome(text);
        warn_box(text, window);
        return false;
      }
      ShopLoadingStopFlag = 0;
      rt::Label label = window.label(kProgress);
      std::string last_page_text;
      const std::string failure = list_mall_goods_urls(
          shop_id, lines, [&label](std::string_view t) { label.set_text(t); }, first, last, last_page_text);
      log_mode = 1;
      const bool stopped = ShopLoadingStopFlag.load() == 1 || rt::job_stop_requested();
      if (failure.empty() && lines.empty() && !stopped) {
        // Every page asked came empty: the shop is at fault, not the address box.
        const int from = std::max(first, 1);
        std::string pages = "第" + std::to_string(from) + "页";
        if (last <= 0)
          pages = "从" + pages + "起";
        else if (from < last)
          pages = "第" + std::to_string(from) + "至" + std::to_string(last) + "页";
        const std::string text = "店铺“" + shop_id + "”" + pages + "没有商品，请检查店铺ID和页数";
        rt::job_log_outcome(text);
        warn_box(text, window);
        return false;
      }
      if (failure.empty() && lines.empty()) {
        // Stopped before any goods came: the seller's own stop, told in the log.
        const std::string text = "已停止加载店铺“" + shop_id + "”的商品，未采集商品";
        rt::job_log_outcome(text);
        report(text, log_mode, text);
        return false;
      }
      if (failure.empty()) return true;
      // A list cut short by a page that did not come is no shop without goods.
      const std::string text = "店铺商品列表" + failure;
      // The end line says how the run ended, not only that it did.
      rt::job_log_outcome(text);
      if (lines.empty()) {
        warn_box(text, window);
        return false;
      }
      report(text, log_mode, text + "，只采集前面各页的" + std::to_string(lines.size()) + "个商品");
      return true;
    }
    default:
      return true;
  }
}

void show_price_rule_notice_once() {
  if (setting_int("发布设置_价格限加") != 0) return;
  rt::MessageBoxOptions options;
  options.icon = rt::Icon::Information;
  rt::message_box(kPriceRuleNotice, "提示", options);
  // Not stored, the notice only comes again next time.
  if (const rt::IniWritten written = write_program_setting("发布设置_价格限加", "1"); !written)
    tell_setting_not_saved(written, [](const std::string& text) { rt::warn(text); });
  if (const CollectWindowHooks h = hooks(); h.load_settings) h.load_settings();
}

bool run_stopped() { return CollectStopFlag.load() == 1 || rt::job_stop_requested(); }

// What a one-click move gives its plain lines: the main-window editor's
// values, read before the list is emptied (the editor follows the list and
// lets its product go), the editor emptied once, at the first plain line.
struct EditorOverrides {
  TextArray values;
  bool emptied = false;
};

// One item of the run; false with `failure` saying what the seller was told
// when nothing was stored, false with it empty when the run was stopped.
// `notice` says what a stored product lacks.
bool collect_one(int mode, std::string line, int log_mode, const SourceHostSnapshot& hosts,
                 EditorOverrides& editor, std::string& failure, std::string& notice) {
  TextArray overrides;  // a line's own; a plain line of a move gets the editor's
  std::string url = split_url_line(line, overrides);
  const auto refused = [&](const std::string& text, const std::string& log_text) {
    report(text, log_mode, log_text);
    failure = text;
    return false;
  };
  // A price or stock the line says but no one can read is no item: dropping
  // it, or reading "1,200" as 1, would publish a price nobody asked for.
  if (const std::string refusal = read_override_amounts(overrides, "网址行"); !refusal.empty())
    return refused(refusal, refusal + "：" + trim_blanks(url));
  ItemUrl item = normalize_item_url(url, hosts);  // the parser may rewrite its URL
  switch (item.verdict) {
    case ItemUrlVerdict::Empty:
      return refused("网址不能为空", "网址不能为空");
    case ItemUrlVerdict::NoTaobaoLink:
      return refused("没有获取到商品信息，请使用淘宝链接", "没有获取到商品信息，请使用淘宝链接");
    case ItemUrlVerdict::UnknownSite:
      return refused("请填写正确的商品网址", "请填写正确的商品网址：" + url);
    case ItemUrlVerdict::PageFailed:
      if (run_stopped()) return false;  // a page cut short by the stop says nothing
      failure = report_fetch_failure(item.fetch_failure, log_mode, url);
      return false;
    case ItemUrlVerdict::Ready:
      break;
  }
  if (mode == 1 && overrides.empty()) {
    if (!editor.emptied) {
      clear_product_editor();
      editor.emptied = true;
    }
    overrides = editor.values;
  }
  std::string record;
  // One time for the whole item: its page, its API answers and its pictures.
  const ItemPictureScope pictures(item_deadline_from_now());
  const std::string fetch_failure =
      parse_item_page(item.normalised, record, 1, site_cookie_store(), setting_int("采集_不采集0库存的SKU"),
                      setting_int("采集_把商品ID设置为商品货号"),
                      setting_int("采集_相同颜色不同规格SKU图不同"), pictures.deadline());
  if (run_stopped()) return false;  // a page cut short by the stop is no item
  if (!fetch_failure.empty()) {
    failure = report_fetch_failure(fetch_failure, log_mode, url);
    return false;
  }
  const RunReport run{log_mode, url};
  t_report = &run;
  const IntakeResult intake = add_product_record(mode, record, overrides);
  t_report = nullptr;
  // Pictures the stop cut off leave no item, as a page cut short does.
  if (intake.key.empty() && run_stopped()) return false;
  // Images only (mode 2) store no product: a message is its only failure.
  const bool stored = !intake.key.empty() || mode == 2;
  failure = intake.failure;
  notice = intake.notice;
  return stored && failure.empty();
}

void reset_window(const rt::Window& window) {
  for (const auto& [name, caption] : kStartButtons) {
    rt::Button button = window.button(name);
    button.set_text(caption);
    button.set_enabled(true);
  }
  window.button(kClearButton).set_enabled(true);
  window.label(kProgress).set_text("");
  window.panel(kPanel).set_visible(false);
}

// Closing is the run's stop: the window is reset and hidden at once, the
// current item ends early (its requests and pauses hear the job's stop) and
// no further item starts.
bool on_close_query() {
  rt::Window window = collect_window();
  CollectStopFlag = 1;
  g_job.request_stop();
  reset_window(window);
  window.hide();
  return false;
}

void set_on_top(rt::Window& window, bool on) { window.set_always_on_top(on); }

void set_alpha(const rt::Window& window, int alpha) {
  if (const CollectWindowHooks h = hooks(); h.set_window_alpha) h.set_window_alpha(window, alpha);
}

void apply_window_options(rt::Window& window) {
  set_on_top(window, setting("采集窗口_在最前面") == "1");
  const bool transparent = setting("采集窗口_透明化") == "1";
  set_alpha(window, transparent ? 215 : 255);
  window.check_box(kAlphaBox).set_checked(transparent);
}

void not_yet_open(std::string_view caption) {
  const rt::Window window = collect_window();
  rt::MessageBoxOptions options;
  options.icon = rt::Icon::Information;
  options.owner = window.loaded() ? &window : nullptr;
  rt::message_box(std::string(caption) + "功能暂未开放，敬请期待！", "提示", options);
}

void bind_url_boxes(rt::Window& window) {
  window.button("按钮_商品网址_单个_粘贴").on_click([] {
    collect_window().edit_box(kSingleUrl).set_text(rt::clipboard_text());
  });
  window.button("按钮_粘贴_店铺ID").on_click([] {
    collect_window().edit_box(kShopId).set_text(rt::clipboard_text());
  });
  window.button(kImportButton).on_click([] {
    const rt::Window w = collect_window();
    rt::EditBox box = w.edit_box(kUrlList);
    if (w.check_box(kAppendBox).checked()) {
      const std::string text = box.text();
      box.set_text(trim_blanks(text).empty() ? rt::clipboard_text() : text + "\r\n" + rt::clipboard_text());
    } else if (w.check_box(kImportBox).checked()) {
      import_url_list_file();
    } else {
      box.set_text(rt::clipboard_text());
    }
  });
  // The two modes exclude each other; the button says what it will do.
  auto exclusive = [](std::string_view ticked, std::string_view other, std::string_view caption) {
    const rt::Window w = collect_window();
    const bool on = w.check_box(ticked).checked();
    if (on) w.check_box(other).set_checked(false);
    w.button(kImportButton).set_text(on ? caption : "粘贴");
  };
  window.check_box(kAppendBox).on_click([exclusive] { exclusive(kAppendBox, kImportBox, "粘贴"); });
  window.check_box(kImportBox).on_click([exclusive] { exclusive(kImportBox, kAppendBox, "导入网址"); });
  g_url_list_file = rt::ChosenTextFile(window.label(kListReadingNote), window.button(kListReadingAgain));
  window.button(kListReadingAgain).on_click([] {
    rt::Window w = collect_window();
    if (const std::optional<rt::DecodedTextFile> read = g_url_list_file.ask_again(&w);
        read && !read->text.empty())
      w.edit_box(kUrlList).set_text(url_list_text(read->text));
  });
}

void bind_window_options(rt::Window& window) {
  window.check_box(kOnTopBox).on_click([] {
    rt::Window w = collect_window();
    const bool on = w.check_box(kOnTopBox).checked();
    if (const rt::IniWritten written = write_program_setting("采集窗口_在最前面", on ? "1" : "0"); !written)
      tell_setting_not_saved(written, [&w](const std::string& text) { rt::warn(text, &w); });
    set_on_top(w, on);
  });
  window.check_box(kAlphaBox).on_click([] {
    const rt::Window w = collect_window();
    const bool on = w.check_box(kAlphaBox).checked();
    if (const rt::IniWritten written = write_program_setting("采集窗口_透明化", on ? "1" : "0"); !written)
      tell_setting_not_saved(written, [&w](const std::string& text) { rt::warn(text, &w); });
    set_alpha(w, on ? 215 : 255);
  });
  window.button("按钮_隐藏采集窗口").on_click([] {
    if (rt::Window main = main_window_handle(); main.loaded()) main.minimise();
  });
  window.button("按钮_显示采集窗口").on_click([] {
    if (rt::Window main = main_window_handle(); main.loaded()) {
      main.restore();
      main.centre();
      main.set_always_on_top(true);
      main.set_always_on_top(false);
    }
    rt::Window w = collect_window();
    w.set_always_on_top(true);
    if (!w.check_box(kOnTopBox).checked()) w.set_always_on_top(false);
  });
}

void bind_whole_shop_units(rt::Window& window) {
  window.button("按钮_打开整店采集界面").on_click([taobao = window.radio("单选框_整店采集_淘宝天猫")] {
    if (taobao.checked()) launch_shop_collector();
  });
}

void bind_logins(rt::Window& window) {
  constexpr std::pair<std::string_view, int> kLogins[] = {
      {"按钮_淘宝", 0}, {"按钮_阿里", 1}, {"按钮_天猫", 2}};
  for (const auto& [name, mode] : kLogins) {
    window.button(name).on_click([name = name, mode = mode] {
      if (const CollectWindowHooks h = hooks(); h.open_platform_login) return h.open_platform_login(mode);
      not_yet_open(collect_window().button(name).text());
    });
  }
  window.button("按钮_拼多多").on_click([] {});
  window.timer(kLoginTimer, [] {
    collect_window().timer(kLoginTimer).stop();
    if (const CollectWindowHooks h = hooks(); h.open_shop_manager) return h.open_shop_manager();
    not_yet_open("店铺管理");
  });
}

void on_created(rt::Window& window) {
  g_window.set(window);
  for (std::size_t i = 0; i < std::size(kStartButtons); ++i) {
    window.button(kStartButtons[i].first).on_click([i] { start_collect_run(static_cast<int>(i)); });
  }
  window.button(kClearButton).on_click([] {
    const rt::Window w = collect_window();
    for (std::string_view box : {kSingleUrl, kUrlList, kShopId}) w.edit_box(box).set_text("");
  });
  window.button("按钮_停止全店加载").on_click([] { ShopLoadingStopFlag = 1; });
  window.timer(kPublishTimer, [] {
    collect_window().timer(kPublishTimer).stop();
    if (const CollectWindowHooks h = hooks(); h.open_publish_window) h.open_publish_window();
  });
  window.timer(kEffectTimer);
  bind_url_boxes(window);
  bind_window_options(window);
  bind_whole_shop_units(window);
  bind_logins(window);
  window.on_close_query(on_close_query);
  apply_window_options(window);
}

// collect_items with the editor's values when the start button read them.
void run_collect(int mode, const std::optional<TextArray>& editor_values);

}  // namespace

std::string collect_progress_text() { return g_progress_text.get(); }

void set_collect_window_hooks(CollectWindowHooks hooks) { g_hooks.set(std::move(hooks)); }

void install_collect_reports() {
  set_image_progress_sink(std::make_shared<ProgressSink>());
  set_intake_message_box(report_intake_text);
  set_intake_notice_box(report_intake_text);
}

const std::vector<rt::UnitSpec>& collect_window_units() {
  using K = rt::UnitKind;
  static const std::vector<rt::UnitSpec> units = {
      {std::string(kTabs), K::TabControl},
      {"标签1", K::Label},
      {std::string(kSingleUrl), K::EditBox},
      {"按钮_商品网址_单个_粘贴", K::Button},
      {"标签2", K::Label},
      {std::string(kUrlList), K::EditBox},
      {std::string(kImportButton), K::Button},
      {std::string(kAppendBox), K::CheckBox},
      {std::string(kImportBox), K::CheckBox},
      {std::string(kListReadingNote), K::Label},
      {std::string(kListReadingAgain), K::Button},
      {"透明标签1", K::Label},
      {std::string(kShopId), K::EditBox},
      {"按钮_粘贴_店铺ID", K::Button},
      {"标签15", K::Label},
      {std::string(kFirstPage), K::EditBox},
      {"标签16", K::Label},
      {std::string(kLastPage), K::EditBox},
      {"按钮_停止全店加载", K::Button},
      {"透明标签2", K::Label},
      {"标签4", K::Label},
      {"标签3", K::Label},
      {"单选框_整店采集_淘宝天猫", K::Radio},
      {"单选框2", K::Radio},
      {"按钮_打开整店采集界面", K::Button},
      {std::string(kLog), K::EditBox},
      {std::string(kOnTopBox), K::CheckBox},
      {std::string(kAlphaBox), K::CheckBox},
      {"标签7", K::Label},
      {"按钮_淘宝", K::Button},
      {"按钮_阿里", K::Button},
      {"按钮_天猫", K::Button},
      {"按钮_拼多多", K::Button},
      {"按钮_采集商品", K::Button},
      {"按钮_一键搬家", K::Button},
      {"按钮_下载图片", K::Button},
      {std::string(kClearButton), K::Button},
      {std::string(kPanel), K::Panel},
      {std::string(kProgress), K::Label},
      {"按钮_隐藏采集窗口", K::Button},
      {"按钮_显示采集窗口", K::Button},
      {"标签5", K::Label},
  };
  return units;
}

const std::vector<rt::UnitSpec>& whole_shop_window_units() {
  using K = rt::UnitKind;
  static const std::vector<rt::UnitSpec> units = {{"标签3", K::Label},
                                                  {"单选框_整店采集_淘宝天猫", K::Radio},
                                                  {"单选框2", K::Radio},
                                                  {"按钮_打开整店采集界面", K::Button}};
  return units;
}

rt::Window load_collect_window() {
  if (rt::Window window = collect_window(); window.loaded()) return window;
  rt::Window::Options options;
  options.visible = false;
  return rt::Window::load(kForm, on_created, options);
}

rt::Window collect_window() {
  const rt::Window window = g_window.get();
  return window.loaded() ? window : rt::Window();
}

void show_collect_window() {
  rt::Window window = load_collect_window();
  window.restore();
  window.centre();
  window.bring_to_front();
}

void open_whole_shop_window() {
  rt::Window::Options options;
  options.modal = true;
  rt::Window::load("whole_shop_window", bind_whole_shop_units, options);
}

void set_collect_busy(bool busy, bool keep_panel) {
  const rt::Window window = collect_window();
  if (!keep_panel) window.panel(kPanel).set_visible(busy);
  for (const auto& [name, caption] : kStartButtons) window.button(name).set_enabled(!busy);
  window.button(kClearButton).set_enabled(!busy);
}

namespace {

std::string move_values_question(const TextArray& values, bool product_on_show, bool other_changes) {
  static constexpr std::string_view kNames[] = {"价格", "标题", "货号", "描述", "库存"};
  std::string text = "一键搬家将把您在编辑框中填写的以下内容用于每个搬家的商品：";
  for (std::size_t i = 0; i < values.size() && i < std::size(kNames); ++i)
    if (!values[i].empty()) text += "\n" + std::string(kNames[i]) + "：" + values[i];
  // Typed over a product on show, they look like edits of it; the move empties
  // the editor, and they never reach that product.
  if (product_on_show) text += "\n（以上内容不会保存到正在编辑的商品）";
  if (other_changes) text += "\n（正在编辑的商品的其他未保存修改不会保存）";
  return text + "\n是：使用这些内容搬家；否：不使用这些内容搬家；取消：不搬家";
}

// Before a move empties the list (and with it the editor): what the seller
// typed there for the move becomes the move's values if the seller says so,
// and typing into the product on show is asked about as an import asks.
// False when nothing may start.
bool settle_move_values(const rt::Window& window, TextArray& values) {
  values = editor_typed_move_values();
  if (const std::string refusal = read_override_amounts(values, "编辑框"); !refusal.empty()) {
    warn_box(refusal, window);
    return false;
  }
  // Read first: a typed 0 overrides nothing and is no value to ask about.
  const bool typed =
      std::any_of(values.begin(), values.end(), [](const std::string& v) { return !v.empty(); });
  if (!typed) {
    values.clear();
    return settle_unsaved_editor_changes(window);
  }
  rt::MessageBoxOptions options;
  options.buttons = rt::Buttons::YesNoCancel;
  options.icon = rt::Icon::Question;
  options.owner = &window;
  switch (rt::message_box(move_values_question(values, !editor_state().EditorProductKey.empty(),
                                               editor_has_other_unsaved_changes()),
                          "提示", options)) {
    case rt::Answer::Yes:
      return true;
    case rt::Answer::No:
      values.clear();
      return true;
    default:
      return false;
  }
}

}  // namespace

void start_collect_run(int mode) {
  const rt::Window window = collect_window();
  if (!window.loaded()) return;
  g_job.wait();  // a run that is still finishing ends first
  std::optional<TextArray> editor_values;
  if (mode == 1 && !settle_move_values(window, editor_values.emplace())) return;
  g_job = window.start_job([mode, editor_values] { run_collect(mode, editor_values); },
                           {.name = "采集商品", .stop_flag = &CollectStopFlag});
}

void wait_collect_run() { g_job.wait(); }

void read_overrides_from_editor(TextArray& overrides) {
  overrides.clear();
  if (!rt::run_on_window_thread([&overrides] { overrides = editor_typed_move_values(); }) ||
      std::all_of(overrides.begin(), overrides.end(), [](const std::string& v) { return v.empty(); }))
    overrides.clear();
}

void collect_items(int mode) { run_collect(mode, std::nullopt); }

namespace {

void run_collect(int mode, const std::optional<TextArray>& editor_values) {
  const rt::Window window = collect_window();
  EditorOverrides editor;
  if (mode == 1) {
    if (editor_values)
      editor.values = *editor_values;
    else
      read_overrides_from_editor(editor.values);
    main_product_list().clear();
    editor_follow_list();
  }
  if (mode != 2) {
    if (ShopAuthorisedFlag.load() != 1) {
      window.timer(kLoginTimer).start_once(1);
      return;
    }
    const rt::Window main = main_window_handle();
    if (!main.has_unit(kCategoryCombo, rt::UnitKind::Combo) || main.combo(kCategoryCombo).count() == 0) {
      warn_box("商品分类为空，请更新商品分类", main);
      return;
    }
  }
  CollectStopFlag = 0;
  CollectingFlag = 1;
  set_collect_busy(true);
  // The label tells of this run only; so does the log under it, from the
  // lists the addresses are read from on.
  window.edit_box(kLog).set_text("");

  TextArray lines;
  int log_mode = 0;
  bool looped = false;
  std::size_t stored = 0;
  rt::Label progress = window.label(kProgress);
  if (read_url_source(window, lines, log_mode)) {
    const std::size_t n = lines.size();
    if (n == 0) {
      progress.set_text("");  // the log was emptied for a run that collects nothing
      rt::job_log_outcome("商品网址不能为空");
      warn_box("商品网址不能为空，请填写", window);
    } else {
      show_price_rule_notice_once();
      const SourceHostSnapshot hosts;
      CollectTally tally{.verb = mode == 2 ? "下载" : "采集"};
      // Every item is stored in the day's file: a writer of it that the run
      // gave up on is waited for once, not once more for every item.
      const StoreCallRun store_calls;
      for (std::size_t i = 0; i < n; ++i) {
        std::string text = "正在加载第" + std::to_string(i + 1) + "/" + std::to_string(n) + "个商品";
        progress.set_text(text);
        set_progress_text(std::move(text));
        std::string failure, notice;
        if (!lines[i].empty() && collect_one(mode, lines[i], log_mode, hosts, editor, failure, notice)) {
          ++tally.stored;
          if (!notice.empty()) ++tally.short_of_pictures;
        }
        if (!failure.empty()) tally.failures.fail(failure);
        if (!lines[i].empty()) ++tally.items;
        rt::job_log_outcome(tally.text());
        if (run_stopped()) break;
      }
      looped = true;
      stored = tally.stored;
      // The label tells how the run ended, not the last item it began; a run
      // the window's closing stopped leaves the label the closing emptied.
      if (!run_stopped() || window.visible()) progress.set_text(tally.end_text(run_stopped()));
    }
  } else {
    progress.set_text("");  // a shop list that did not come leaves no page "正在加载"
  }
  CollectingFlag = 0;
  // A run the seller stopped by closing the window opens nothing afterwards.
  if (looped && !run_stopped()) {
    if (mode == 1 && stored == 0) {
      // Each failure has been told (a box, or a line of the log); a publish
      // window on no rows would only add "还未选择商品，请选择".
      PublishAfterMoveFlag = 0;
      warn_box("一键搬家没有存入商品，未发布", window);
    } else if (mode == 1) {
      main_product_list().select_all(true);
      PublishAfterMoveFlag = 1;
      window.timer(kPublishTimer).start_once(1);
    } else {
      PublishAfterMoveFlag = 0;
    }
  }
  set_collect_busy(false);
}

}  // namespace

void import_url_list_file() {
  rt::FileDialogOptions options;
  options.filter = "文本文件|*.txt|所有文件|*.*";
  const std::string path = rt::open_file_dialog(options);
  if (path.empty()) return;
  const std::string bytes = rt::read_file(path);
  rt::Window window = collect_window();
  // A list whose encoding is in doubt is shown to the seller as read before
  // its titles reach any product. Empty is what the text says, not the
  // bytes: a file of only a byte-order mark holds no line either.
  const std::string text = bytes.empty() ? std::string() : g_url_list_file.read(path, bytes, &window).text;
  if (text.empty()) {
    rt::MessageBoxOptions box;
    box.icon = rt::Icon::Warning;
    rt::message_box("导入的商品网址和自定义数据不能为空", "提示", box);
    return;
  }
  window.edit_box(kUrlList).set_text(url_list_text(text));
}

void launch_shop_collector() {
  // Beside this program (the build tree, an installation), else wherever PATH has it.
  std::string path = rt::join_path(rt::executable_folder(), "tallyfold");
  if (!rt::file_exists(path)) path = rt::find_program_on_path("tallyfold");
  if (!path.empty() && rt::start_program({path, "Larkspan"})) return;
  warn_box("整店采集组件不存在，请重新安装软件", main_window_handle());
}

}  // namespace lark
