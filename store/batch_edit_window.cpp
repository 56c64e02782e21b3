/*
 * The batch-edit window: the 批量编辑 menu records the kind of edit in BatchEditKind and
 * BatchEditPriceKind, captures the main list's selected products in g_selection and loads the
 * form, and on_created wires its checks and buttons and lays out the one group for that kind. 批量编辑
 * reads the window into BatchEditSettings through read_batch_edit_settings, asks about list drift,
 * settles unsaved editor changes, stores the settings with the items in g_run and starts a job.
 * The job backs up the product files, runs run_batch_edit_items with progress and stop callbacks,
 * reports, and reloads the editor if its product was edited. BatchEditRunning ties the steps
 * together: while it is 1, opening only raises the existing window and closing asks to stop
 * instead.
 */
#include "store/batch_edit_window.h"

#include <algorithm>
#include <iterator>

#include "foundation/typed_numbers.h"
#include "runtime/forms_commands.h"
#include "runtime/guarded.h"
#include "runtime/hooks.h"
#include "store/amount_formula.h"
#include "store/amounts.h"
#include "store/data_transfer.h"
#include "store/editor_state.h"
#include "store/list_commands.h"
#include "store/local_store.h"
#include "store/local_store_settings.h"
#include "store/main_list.h"
#include "store/main_window_readers.h"
#include "store/product_fields.h"
#include "store/product_record.h"
#include "store/publish_defaults.h"
#include "store/sku_map.h"

namespace lark {
namespace {

constexpr std::string_view kForm = "batch_edit_window";
constexpr std::string_view kTitleGroup = "分组框_标题类";
constexpr std::string_view kPriceGroup = "分组框_价格类";
constexpr std::string_view kOtherGroup = "分组框_其他";
constexpr std::string_view kStartButton = "按钮_批量编辑";
constexpr std::string_view kClearButton = "按钮_清空重选";
constexpr std::string_view kShowMainButton = "按钮_显示主界面";
constexpr std::string_view kRoundPanel = "画板_价格四舍五入";
constexpr std::string_view kRoundTenths = "选择框_批量编辑商品_价格_四舍五入到角";
constexpr std::string_view kRoundYuan = "选择框_批量编辑商品_价格_四舍五入到元";
constexpr std::string_view kOnGroupPrice = "选择框_批量编辑商品_价格_在团购价基础上";
constexpr std::string_view kStartCaption = "批量编辑";
constexpr std::string_view kCountLabel = "标签_商品个数";

// Every text box the window reads; 清空重选 empties them all, and each is registered as an edit box in
// batch_edit_window_units.
constexpr const char* kEditBoxes[] = {
    "编辑框_前缀",   "编辑框_后缀",   "编辑框_查找内容", "编辑框_替换内容",        "编辑框_全部替换内容",
    "编辑框_新数值", "编辑框_加数值", "编辑框_初始值",   "编辑框_字数省略_字符数", "编辑框_字数保留_字符数"};
// The head/tail choices of omitting and keeping characters; read_text_rule needs one of its pair
// ticked.
constexpr const char* kHeadTailBoxes[] = {"选择框_字数省略_从首省略", "选择框_字数省略_从尾省略",
                                          "选择框_字数保留_从首保留", "选择框_字数保留_从尾保留"};
// The 其他 group's boxes, cleared by 清空重选; read_switches reads the ticks of some of them.
constexpr const char* kOtherBoxes[] = {"选择框_商品属性",        "选择框_假一赔十", "选择框_店铺分类",
                                       "选择框_7天无理由退换货", "选择框_尺码说明", "选择框_商品标签",
                                       "选择框_商品货号",        "选择框_商品分类", "选择框_运费模板",
                                       "选择框_商品颜色",        "选择框_商品尺码"};
// Registered only: no function here sets or clears a radio.
constexpr const char* kRadios[] = {"单选框_增加",     "单选框_替换",     "单选框_全部替换", "单选框_字数省略",
                                   "单选框_字数保留", "单选框_新的数值", "单选框_新的公式"};
// Ticking one of a pair unticks the other.
constexpr std::pair<const char*, const char*> kExclusivePairs[] = {
    {"选择框_字数保留_从首保留", "选择框_字数保留_从尾保留"},
    {"选择框_字数省略_从首省略", "选择框_字数省略_从尾省略"},
    {"选择框_批量编辑商品_价格_四舍五入到角", "选择框_批量编辑商品_价格_四舍五入到元"},
};

// The settings and items of one run, stored under one lock so the worker reads a matching pair.
struct Run {
  BatchEditSettings settings;
  TextArray items;
};

// Set when the form is created; callers go through batch_edit_window, which hands back an empty
// window once this one is no longer loaded.
rt::Guarded<rt::Window> g_window;
rt::Hook<BatchEditWindowHooks> g_hooks{"set_batch_edit_window_hooks"};
// The work items captured when the window opened; the count label and the run both read this copy,
// not the list as it is later.
rt::Guarded<TextArray> g_selection;
rt::Guarded<Run> g_run;
// The run's job; a dropped handle would stop it. Only one run is ever going.
rt::Guarded<rt::Job> g_job;

// The caption suffix and the group title for a kind. A price edit with BatchPrice::None falls to
// 市场价格, and BatchTarget::None gives "".
std::string window_text(BatchTarget target, BatchPrice price) {
  switch (target) {
    case BatchTarget::Title:
      return "标题";
    case BatchTarget::Description:
      return "商品描述";
    case BatchTarget::Price:
      return price == BatchPrice::Group       ? "团购价格"
             : price == BatchPrice::SingleBuy ? "单买价格"
                                              : "市场价格";
    case BatchTarget::Stock:
      return "库存";
    case BatchTarget::ItemCode:
      return "货号";
    case BatchTarget::Other:
      return "其他";
    case BatchTarget::Subtitle:
      return "副标题";
    case BatchTarget::None:
      break;
  }
  return {};
}

bool batch_target_is_text(BatchTarget target) {
  return target == BatchTarget::Title || target == BatchTarget::Description ||
         target == BatchTarget::Subtitle;
}

// Owned by the window while it is loaded, so the warning sits over it; otherwise shown without an
// owner.
void warn_here(std::string_view text) {
  const rt::Window window = batch_edit_window();
  rt::warn(text, window.loaded() ? &window : nullptr);
}

// The caption is put back only at the end, because the progress callbacks overwrite the start
// button's text while a run goes.
void set_buttons_running(const rt::Window& window, bool running) {
  window.button(kStartButton).set_enabled(!running);
  window.button(kClearButton).set_enabled(!running);
  if (!running) window.button(kStartButton).set_text(kStartCaption);
}

// While a run goes the kind is left as it is and the window is only raised. BatchEditPriceKind is
// changed only by the price entries, so a non-price kind keeps the last price kind.
void open_kind(BatchTarget target, BatchPrice price = BatchPrice::None) {
  if (BatchEditRunning.load() == 1) return open_batch_edit_window();
  BatchEditKind = target;
  if (price != BatchPrice::None) BatchEditPriceKind = price;
  open_batch_edit_window();
}

// The number boxes refuse keys no number of their kind is typed with; what
// they hold is read at the run by the one reader, which takes "1,000" and
// full-width digits and refuses the rest naming the box.
void set_number_checks(const rt::Window& window, BatchTarget target) {
  // The returned check keeps a reference to the NumberKind, so it needs an object that outlives
  // the window, such as the named constants below.
  const auto typed = [](const NumberKind& number) {
    return [&number](std::string_view text) { return may_be_typed_number(text, number); };
  };
  // 新数值 takes a stock count or a price; 加数值 takes the same kind, except for item codes, where it
  // holds the counting step.
  const NumberKind& value = target == BatchTarget::Stock ? kStockNumber : kPriceNumber;
  window.edit_box("编辑框_新数值").set_input_check(typed(value));
  window.edit_box("编辑框_加数值")
      .set_input_check(typed(target == BatchTarget::ItemCode ? kStepNumber : value));
  for (const char* name : {"编辑框_字数省略_字符数", "编辑框_字数保留_字符数"})
    window.edit_box(name).set_input_check(typed(kCountNumber));
}

// g_window is set first so the button callbacks, which fetch the window through batch_edit_window,
// find it. The number checks follow the kind at creation, the same kind layout uses.
void on_created(rt::Window& window) {
  g_window.set(window);
  if (const BatchEditWindowHooks hooks = g_hooks.get(); hooks.hide_collect_window)
    hooks.hide_collect_window();
  set_number_checks(window, BatchEditKind.load());
  // Ticking one box unticks its partner, but unticking leaves the partner as it is, so both may
  // end unticked; the readers below refuse or pick a default then.
  for (const auto& [a, b] : kExclusivePairs) {
    rt::CheckBox first = window.check_box(a), second = window.check_box(b);
    first.on_click([first, second]() mutable {
      if (first.checked()) second.set_checked(false);
    });
    second.on_click([first, second]() mutable {
      if (second.checked()) first.set_checked(false);
    });
  }
  window.button(kStartButton).on_click(start_batch_edit);
  window.button(kClearButton).on_click(clear_batch_edit_inputs);
  window.button(kShowMainButton).on_click(show_main_window_on_top);
  window.on_close_query(confirm_batch_edit_close);
  layout_batch_edit_window(window, BatchEditKind.load());
  // Counts distinct products, not rows: three selected rows naming two products show "将修改 2 个商品".
  window.label(kCountLabel).set_text(batch_edit_count_text(batch_edit_keys(g_selection.get()).size()));
}

// The formula of a price or stock edit from the price group.
std::optional<std::string> read_number_rule(const rt::Window& w, BatchTarget target, BatchPrice price,
                                            BatchEditSettings& s) {
  // 组合框_加减's items in order; no item chosen divides.
  static constexpr PriceRule kComboRules[] = {PriceRule::kAdd, PriceRule::kSubtract, PriceRule::kMultiply,
                                              PriceRule::kDivide};
  // Set before any check; on a refusal the caller drops these settings whole.
  s.mode = BatchMode::Formula;
  PriceRule rule = PriceRule::kSet;
  PriceRounding rounding = PriceRounding::kNone;
  std::string typed;
  // A new value is a plain kSet, with no rounding and from_group_price left false.
  if (w.radio("单选框_新的数值").checked()) {
    typed = trim_blanks(w.edit_box("编辑框_新数值").text());
    if (typed.empty()) return "请填写新的数值";
  } else {
    typed = trim_blanks(w.edit_box("编辑框_加数值").text());
    if (typed.empty()) return "请填写加减乘除的数值";
    // An index of -1, when nothing is chosen, or past the table divides. For example, index 2
    // multiplies.
    const int index = w.combo("组合框_加减").current();
    rule = index >= 0 && index < static_cast<int>(std::size(kComboRules)) ? kComboRules[index]
                                                                          : PriceRule::kDivide;
    s.from_group_price = w.check_box(kOnGroupPrice).checked();
    // When both rounding boxes are ticked, tenths wins because it is tested first.
    rounding = w.check_box(kRoundTenths).checked() ? PriceRounding::kTenths
               : w.check_box(kRoundYuan).checked() ? PriceRounding::kWholeYuan
                                                   : PriceRounding::kNone;
  }
  // Stock and the two SKU prices choose a SKU part. Any other price, BatchPrice::None included,
  // changes the market price and leaves sku_part at 0.
  const bool stock = target == BatchTarget::Stock;
  if (stock) {
    s.sku_part = kSkuPartStock;
  } else if (price == BatchPrice::Group) {
    s.sku_part = kSkuPartGroupPrice;
  } else if (price == BatchPrice::SingleBuy) {
    s.sku_part = kSkuPartSinglePrice;
  } else {
    s.market_price = true;
  }
  // Read as 批量设置 reads its value: "1,200" is 1200, never 1. A stock is
  // whole units, which the formula keeps whatever the rounding boxes say.
  std::string refusal = read_amount_formula(
      rule, typed, stock, rounding, rule == PriceRule::kSet ? "新的数值" : "加减乘除的数值", s.formula);
  if (!refusal.empty()) return refusal;
  return std::nullopt;
}

// Compares the run's items with the product keys of every listed row and of the selected rows
// only, as the list stands now.
BatchEditDrift drift_of(const TextArray& items) {
  const rt::ListView list = main_product_list();
  return batch_edit_drift(items, list.column_texts(kColumnProductKey),
                          list.column_texts(kColumnProductKey, list.selected_rows()));
}

// The radios are tried in order. When none of the first three is ticked the edit counts
// characters, and anything but 字数省略 is taken as keeping.
std::optional<std::string> read_text_rule(const rt::Window& w, BatchEditSettings& s) {
  if (w.radio("单选框_增加").checked()) {
    s.mode = BatchMode::Affix;
    const bool prefix = w.check_box("选择框_前缀").checked(), suffix = w.check_box("选择框_后缀").checked();
    if (!prefix && !suffix) return "请选择增加前缀、后缀";
    if (prefix) {
      s.prefix = w.edit_box("编辑框_前缀").text();
      if (s.prefix.empty()) return "请填写前缀内容";
    }
    if (suffix) {
      s.suffix = w.edit_box("编辑框_后缀").text();
      if (s.suffix.empty()) return "请填写后缀内容";
    }
    return std::nullopt;
  }
  if (w.radio("单选框_替换").checked()) {
    s.mode = BatchMode::FindReplace;
    // Only the text to find must be there; an empty replacement takes each match out.
    s.find = w.edit_box("编辑框_查找内容").text();
    s.replacement = w.edit_box("编辑框_替换内容").text();
    if (s.find.empty()) return "请填写查找内容";
    return std::nullopt;
  }
  if (w.radio("单选框_全部替换").checked()) {
    s.mode = BatchMode::ReplaceAll;
    s.replacement = w.edit_box("编辑框_全部替换内容").text();
    // Unlike find-and-replace, replacing everything refuses an empty value, so a field is never
    // wiped this way.
    if (s.replacement.empty()) return "请填写替换内容";
    return std::nullopt;
  }
  const bool omit = w.radio("单选框_字数省略").checked();
  s.mode = omit ? BatchMode::OmitCharacters : BatchMode::KeepCharacters;
  const std::string head = omit ? "选择框_字数省略_从首省略" : "选择框_字数保留_从首保留";
  const std::string tail = omit ? "选择框_字数省略_从尾省略" : "选择框_字数保留_从尾保留";
  // With both boxes ticked, the head wins.
  if (w.check_box(head).checked()) {
    s.from_tail = false;
  } else if (w.check_box(tail).checked()) {
    s.from_tail = true;
  } else {
    return omit ? "请选择从首或从尾省略" : "请选择从首或从尾保留";
  }
  // Read whole, never cut to 32 bits: ten digits are refused, not taken for the few they wrap to.
  const std::string count = w.edit_box(omit ? "编辑框_字数省略_字符数" : "编辑框_字数保留_字符数").text();
  const std::optional<std::int64_t> read = read_typed_whole(count, kCountNumber);
  if (!read) return typed_number_refusal("字符数量", count, kCountNumber);
  s.characters = static_cast<int>(*read);
  // The count passed the reader. A zero or negative count is still refused here, after the cast.
  if (s.characters < 1) return "字符数量必须大于0";
  return std::nullopt;
}

// The values come from the main window's publish defaults and edit boxes, not from this window;
// this window only says which fields to copy, in the fixed order below.
std::optional<std::string> read_switches(const rt::Window& w, const rt::Window& main, BatchEditSettings& s) {
  s.mode = BatchMode::Switches;
  const PublishDefaults defaults = read_publish_defaults(main);
  int count = 0;
  // An empty combo text adds no pair and no refusal: the field is passed over, while empty sizes
  // or colours are refused.
  const auto combo_pair = [&](const ComboSnapshot& combo, int field) {
    const std::string text = get_combo_text(combo, 0, count);
    if (!text.empty()) s.switch_pairs.push_back(make_field_pair(field, text));
  };
  const auto list_pair = [&](std::string_view box, int field) -> bool {
    // Full-width commas become ASCII commas, so "红，蓝" is copied as "红,蓝".
    const std::string text = replace_all(trim_blanks(main.edit_box(box).text()), "，", ",");
    if (text.empty()) return false;
    s.switch_pairs.push_back(make_field_pair(field, text));
    return true;
  };
  if (w.check_box("选择框_商品分类").checked()) combo_pair(defaults.category, kCategoryField);
  if (w.check_box("选择框_商品尺码").checked() && !list_pair("编辑框_商品尺码", kSizesField))
    return "请填写尺码规格";
  if (w.check_box("选择框_商品颜色").checked() && !list_pair("编辑框_商品颜色", kColoursField))
    return "请填写颜色规格";
  if (w.check_box("选择框_运费模板").checked()) combo_pair(defaults.freight_template, kFreightTemplateField);
  // These two are copied whatever value the defaults hold.
  if (w.check_box("选择框_7天无理由退换货").checked())
    s.switch_pairs.push_back(make_field_pair(kSevenDayReturnField, read_seven_day_return(defaults)));
  if (w.check_box("选择框_假一赔十").checked())
    s.switch_pairs.push_back(make_field_pair(kFakeCompensationField, read_fake_compensation(defaults)));
  // With no box ticked there are no pairs and no refusal either.
  return std::nullopt;
}

}  // namespace

TextArray batch_edit_selection() { return g_selection.get(); }

void set_batch_edit_window_hooks(BatchEditWindowHooks hooks) { g_hooks.set(std::move(hooks)); }

// Built on the first call and then shared; a function-local static is initialised once, even
// across threads.
const std::vector<rt::UnitSpec>& batch_edit_window_units() {
  static const std::vector<rt::UnitSpec> units = [] {
    using K = rt::UnitKind;
    std::vector<rt::UnitSpec> list = {
        {std::string(kTitleGroup), K::Group},
        {std::string(kPriceGroup), K::Group},
        {std::string(kOtherGroup), K::Group},
        {std::string(kStartButton), K::Button},
        {std::string(kClearButton), K::Button},
        {std::string(kShowMainButton), K::Button},
        {std::string(kRoundPanel), K::Panel},
        {std::string(kRoundTenths), K::CheckBox},
        {std::string(kRoundYuan), K::CheckBox},
        {std::string(kOnGroupPrice), K::CheckBox},
        {"组合框_加减", K::Combo},
        {"标签_初始值", K::Label},
        {std::string(kCountLabel), K::Label},
        {"选择框_前缀", K::CheckBox},
        {"选择框_后缀", K::CheckBox},
    };
    for (const char* name : kEditBoxes) list.push_back({name, K::EditBox});
    for (const char* name : kHeadTailBoxes) list.push_back({name, K::CheckBox});
    for (const char* name : kOtherBoxes) list.push_back({name, K::CheckBox});
    for (const char* name : kRadios) list.push_back({name, K::Radio});
    return list;
  }();
  return units;
}

void add_batch_edit_entries(rt::Menu submenu) {
  submenu.add_item("标题", [] { open_kind(BatchTarget::Title); });
  submenu.add_item("副标题", [] { open_kind(BatchTarget::Subtitle); });
  submenu.add_item("商品描述", [] { open_kind(BatchTarget::Description); });
  submenu.add_item("团购价格", [] { open_kind(BatchTarget::Price, BatchPrice::Group); });
  submenu.add_item("单买价格", [] { open_kind(BatchTarget::Price, BatchPrice::SingleBuy); });
  submenu.add_item("市场价格", [] { open_kind(BatchTarget::Price, BatchPrice::Market); });
  submenu.add_item("库存", [] { open_kind(BatchTarget::Stock); });
  submenu.add_item("货号", [] { open_kind(BatchTarget::ItemCode); });
  // While a run goes, the editor is not cleared: the window is only raised.
  submenu.add_item("其他", [] {
    if (BatchEditRunning.load() == 1) return open_batch_edit_window();
    // The seller fills the emptied editor with the values to copy; the next
    // click on a row must load its product again.
    clear_product_editor();
    update_editor_state([](EditorState& state) { state.EditorSaveTime = "0"; });
    open_kind(BatchTarget::Other);
  });
}

rt::Window batch_edit_window() {
  // Asking whether it is loaded waits for the window thread, which may itself
  // be waiting for this lock: ask after letting go.
  const rt::Window window = g_window.get();
  return window.loaded() ? window : rt::Window();
}

// With no selection nothing happens, and any open window stays as it was. Otherwise the old window
// is destroyed before the new one loads, so there is only ever one.
void open_batch_edit_window() {
  if (BatchEditRunning.load() == 1) {
    // The running worker reads this window and this selection: neither is replaced.
    rt::Window running = batch_edit_window();
    running.restore();
    running.bring_to_front();
    return;
  }
  TextArray selection = selected_products();
  if (selection.empty()) return;
  g_selection.set(std::move(selection));
  if (rt::Window old = batch_edit_window(); old.loaded()) old.destroy();
  rt::Window::Options options;
  rt::Window::load(kForm, on_created, options);
}

// All three groups and the initial-code box are hidden first, then only the kind's group is shown,
// so laying out again for another kind leaves no other group visible.
void layout_batch_edit_window(const rt::Window& window, BatchTarget target) {
  const std::string text = window_text(target, BatchEditPriceKind.load());
  for (std::string_view name : {kTitleGroup, kPriceGroup, kOtherGroup}) window.group(name).set_visible(false);
  window.label("标签_初始值").set_visible(false);
  window.edit_box("编辑框_初始值").set_visible(false);
  std::string_view group_name = kPriceGroup;
  if (batch_target_is_text(target)) group_name = kTitleGroup;
  if (target == BatchTarget::Other) group_name = kOtherGroup;
  if (target == BatchTarget::Price) window.radio("单选框_新的数值").set_text("新的价格");
  if (target == BatchTarget::Stock) {
    window.radio("单选框_新的数值").set_text("新的库存");
    window.panel(kRoundPanel).set_visible(false);
  }
  if (target == BatchTarget::ItemCode) {
    window.radio("单选框_新的数值").set_text("统一货号");
    window.radio("单选框_新的公式").set_text("货号递增");
    window.edit_box("编辑框_新数值").set_input_filter(rt::EditBox::InputFilter::AnyText);
    rt::Combo operations = window.combo("组合框_加减");
    // The items go from the last down so each index still names its item; removing 1 first would
    // shift 2 and 3 down. Only item 0, which reads as adding, is left.
    for (int index : {3, 2, 1}) operations.remove_item(index);
    window.panel(kRoundPanel).set_visible(false);
    window.label("标签_初始值").set_visible(true);
    window.edit_box("编辑框_初始值").set_visible(true);
  }
  // A non-const copy of the same window, for resizing and retitling.
  rt::Window shown = window;
  shown.set_caption(window.caption() + "-" + text);
  rt::Group group = window.group(group_name);
  const int height = group.height();
  const rt::Button start = window.button(kStartButton);
  // The window fits the group and the buttons. For example, a 300-high group and 24-high buttons
  // give a 380-high window, with the buttons at 318 and the count label at 344.
  shown.resize(window.width(), height + start.height() + 56);
  group.set_title(text);
  group.move(group.left(), 8, group.width(), height);
  group.set_visible(true);
  for (std::string_view name : {kStartButton, kClearButton, kShowMainButton}) {
    rt::Button b = window.button(name);
    b.move(b.left(), height + 18, b.width(), b.height());
  }
  rt::Label count = window.label(kCountLabel);
  count.move(count.left(), height + 18 + start.height() + 2, count.width(), count.height());
}

// Only the boxes and ticks are emptied; the radios, the operation combo, the rounding ticks and
// 在团购价基础上 keep their state.
void clear_batch_edit_inputs() {
  const rt::Window window = batch_edit_window();
  for (const char* name : kEditBoxes) window.edit_box(name).set_text("");
  for (const char* name : {"选择框_前缀", "选择框_后缀"}) window.check_box(name).set_checked(false);
  for (const char* name : kHeadTailBoxes) window.check_box(name).set_checked(false);
  for (const char* name : kOtherBoxes) window.check_box(name).set_checked(false);
}

// Both windows are set always on top, so the list and this window both stay over other programs'
// windows.
void show_main_window_on_top() {
  rt::Window main = main_list_window();
  rt::Window window = batch_edit_window();
  main.restore();
  main.set_always_on_top(true);
  window.set_always_on_top(true);
}

// Only closing while a run goes is refused. After 是, the close waits on the run, which ends and
// may end the program too.
bool confirm_batch_edit_close() {
  if (BatchEditRunning.load() != 1) return true;
  const rt::Window window = batch_edit_window();
  rt::MessageBoxOptions options;
  options.buttons = rt::Buttons::YesNo;
  options.icon = rt::Icon::Warning;
  options.owner = window.loaded() ? &window : nullptr;
  if (rt::message_box("正在批量编辑商品，现在停止部分商品数据将无法完成编辑，请问是否停止？", "提示",
                      options) == rt::Answer::Yes) {
    // Set before the stop request, so a worker that sees the stop already finds the end asked for.
    BatchEditEndAfterStop = 1;
    BatchEditStopRequested = 1;
    // The run may have ended while the seller read the box, before it could
    // see the answer: the program ends here then, or with an export or
    // import going on beside it once that has stopped too.
    stop_jobs_and_end();
  } else {
    keep_running_after_stops();
  }
  return false;
}

// Gives either settings or a refusal. BatchTarget::None gives an empty refusal with no settings,
// which the caller treats as a silent no-op.
BatchEditCheck read_batch_edit_settings(const rt::Window& window, const rt::Window& main_window,
                                        BatchTarget target, BatchPrice price) {
  BatchEditCheck check;
  BatchEditSettings s;
  s.target = target;
  s.price = price;
  // Taken from the store settings when the run is read, so later changes to the setting do not
  // reach a run in progress.
  s.default_stock = store_settings().default_stock;
  std::optional<std::string> refusal;
  if (batch_target_is_text(target)) {
    refusal = read_text_rule(window, s);
  } else if (target == BatchTarget::Price || target == BatchTarget::Stock) {
    refusal = read_number_rule(window, target, price, s);
  } else if (target == BatchTarget::ItemCode) {
    s.mode = BatchMode::ItemCode;
    if (window.radio("单选框_新的数值").checked()) {
      s.replacement = trim_blanks(window.edit_box("编辑框_新数值").text());
      if (s.replacement.empty()) refusal = "请填写新的货号";
    } else {
      const std::string initial = trim_blanks(window.edit_box("编辑框_初始值").text());
      s.step = trim_blanks(window.edit_box("编辑框_加数值").text());
      if (initial.empty()) {
        refusal = "请填写初始货号";
      } else if (s.step.empty()) {
        refusal = "请填写递增数值";
      } else if (const std::optional<std::int64_t> step = read_typed_whole(s.step, kStepNumber)) {
        // The step is kept as its plain digits, so "1,000" becomes "1000" for the run.
        s.step = std::to_string(*step);
      } else {
        // The box takes decimals: "1.5" is no step, never its leading 1.
        refusal = typed_number_refusal("递增数值", s.step, kStepNumber);
      }
      // Set even when refused; refused settings are dropped anyway.
      s.counting = true;
      // The initial code is split by class: "AB012" gives letters "AB" and digits "012", and
      // "A1B2" gives "AB" and "12".
      s.letters = extract_chars_of_class(initial, 2);
      s.digits = extract_chars_of_class(initial, 3);
    }
  } else if (target == BatchTarget::Other) {
    refusal = read_switches(window, main_window, s);
  } else {
    refusal = "";
  }
  if (refusal) {
    check.refusal = *refusal;
  } else {
    check.settings = std::move(s);
  }
  return check;
}

// The order matters: read and check the settings, confirm drift, settle the editor, and only then
// mark the run as going. Each refusal or "no" returns with nothing changed.
void start_batch_edit() {
  const rt::Window window = batch_edit_window();
  if (!window.loaded() || BatchEditRunning.load() == 1) return;
  BatchEditCheck check =
      read_batch_edit_settings(window, main_list_window(), BatchEditKind.load(), BatchEditPriceKind.load());
  if (!check.settings) {
    if (!check.refusal.empty()) warn_here(check.refusal);
    return;
  }
  // Copied, so the run keeps these items even if a later open replaces the selection.
  TextArray items = g_selection.get();
  // The seller may have gone back to the list since the window opened: a
  // run over products no longer listed or chosen is the seller's to confirm.
  const std::string question = batch_edit_drift_question(drift_of(items));
  if (!question.empty()) {
    rt::MessageBoxOptions options;
    options.buttons = rt::Buttons::YesNo;
    options.icon = rt::Icon::Question;
    options.owner = &window;
    if (rt::message_box(question, "提示", options) != rt::Answer::Yes) return;
  }
  // The run shows the product on show again afterwards: what the seller typed
  // into it is saved or dropped first, on the seller's word. 其他 copies the
  // editor's values and has read them already.
  if (check.settings->target != BatchTarget::Other &&
      batch_edit_names(items, editor_state().EditorProductKey) && !settle_unsaved_editor_changes(window))
    return;
  // The run is stored and the stop flag cleared before the job starts, so the worker never reads
  // an old run or an old stop.
  g_run.set(Run{std::move(*check.settings), std::move(items)});
  BatchEditStopRequested = 0;
  BatchEditRunning = 1;
  set_buttons_running(window, true);
  batch_edit_thread();
}

// The job watches BatchEditStopRequested, which the close question and the callbacks share.
void batch_edit_thread() {
  const rt::Window window = batch_edit_window();
  // The last run's handle is let go after the lock.
  g_job.set(window.start_job(run_batch_edit, {.name = "批量修改商品", .stop_flag = &BatchEditStopRequested}));
}

// Runs on the job. Every path ends through end_run, so BatchEditRunning always returns to 0.
void run_batch_edit() {
  // A copy, so nothing done to g_run during the run reaches it.
  const Run run = g_run.get();
  const auto end_run = [] {
    BatchEditRunning = 0;
    // Stopped with 是, the seller asked for the program to end with the run
    // (and with a data job going on beside it).
    end_if_asked_and_idle();
  };

  // A close stops this run and waits for it, pumping: a worker that begins
  // only then finds no window to show its progress in, and edits nothing.
  const rt::Window window = batch_edit_window();
  if (!window.loaded()) return end_run();
  rt::Button start = window.button(kStartButton);
  // Every file is backed up before the first edit; a failed backup edits nothing.
  const ProductCall backed_up = backup_product_files(batch_edit_files(run.items), [&](int j, int m) {
    start.set_text("正在备份原数据" + std::to_string(j) + "/" + std::to_string(m));
  });
  if (backed_up.result != ProductResult::Done) {
    // Named as 保存 and 删除选中 name it: the seller can act on a holder or a full disk.
    if (!store_told_the_seller(backed_up.result))
      warn_here(with_product_store_cause("批量编辑前备份失败，未修改任何商品", backed_up.cause));
  } else {
    BatchEditCallbacks callbacks;
    callbacks.progress = [&](int i, int n) {
      start.set_text("正在批量编辑" + std::to_string(i) + "/" + std::to_string(n));
    };
    // Stops on the window's own flag or on a stop asked of the job itself.
    callbacks.stop = [] { return BatchEditStopRequested.load() == 1 || rt::job_stop_requested(); };
    callbacks.message = [](std::string_view text) { warn_here(text); };
    const BatchEditSummary summary =
        run_batch_edit_items(run.settings, run.items, main_product_list(), callbacks);
    // Empty when nothing needs listing: a clean run, or a failure already reported on its own.
    if (const std::string report = batch_edit_report_text(summary); !report.empty()) warn_here(report);
    // The editor must not keep a product this run changed: its next save would undo the edit.
    const std::string shown = editor_state().EditorProductKey;
    if (std::find(summary.edited_keys.begin(), summary.edited_keys.end(), shown) != summary.edited_keys.end())
      reload_product_editor();
  }
  // The buttons come back before the running flag clears, so a new start cannot begin while they
  // are still disabled.
  set_buttons_running(window, false);
  end_run();
}

}  // namespace lark
