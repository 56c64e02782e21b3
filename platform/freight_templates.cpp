/*
 * Loads the shop's freight templates from the platform into the main window's template combo and
 * remembers the seller's choice. It also links to the back-office template page and fills the
 * country combo from a fixed table. The load runs as a session job under a mutex.
 * MerchantSession::load_freight_templates makes one request and turns each usable entry into a
 * "name|id|position" line. It then either fills the combo or stops at the first usable entry,
 * returning its id and name. A country's id is its table index plus one, used both as combo item
 * data and by country_name.
 */
#include "platform/freight_templates.h"

#include <array>
#include <mutex>

#include "foundation/json_document.h"
#include "platform/merchant_session.h"
#include "platform/open_platform_settings.h"
#include "platform/platform_answers.h"
#include "platform/router_api.h"
#include "platform/session_jobs.h"
#include "platform/shop_session.h"
#include "store/combo_choice.h"
#include "store/product_editor.h"

namespace lark {
namespace {

constexpr std::string_view kTemplateMethod = "pdd.goods.logistics.template.get";
constexpr std::string_view kTemplateResponse = "goods_logistics_template_get_response";
constexpr std::string_view kTemplateList = "goods_logistics_template_get_response.logistics_template_list";
constexpr std::string_view kTemplateChoiceKey = "商品_运费模板";
constexpr std::string_view kNoTemplates = "未加载到运费模板，请在店铺后台设置运费模板后再加载";

// The country list as the platform numbers it: a country's id is its position.
constexpr std::array<std::string_view, 249> kCountryNames = {
    "安道尔",
    "阿联酋",
    "阿富汗",
    "安提瓜和巴布达",
    "安圭拉",
    "阿尔巴尼亚",
    "亚美尼亚",
    "安哥拉",
    "南极洲",
    "阿根廷",
    "美属萨摩亚",
    "奥地利",
    "澳大利亚",
    "阿鲁巴",
    "奥兰",
    "阿塞拜疆",
    "波斯尼亚和黑塞哥维那",
    "巴巴多斯",
    "孟加拉国",
    "比利时",
    "布基纳法索",
    "保加利亚",
    "巴林",
    "布隆迪",
    "贝宁",
    "圣巴泰勒米",
    "百慕大",
    "文莱",
    "玻利维亚",
    "加勒比荷兰",
    "巴西",
    "巴哈马",
    "不丹",
    "布韦岛",
    "博茨瓦纳",
    "白俄罗斯",
    "伯利兹",
    "加拿大",
    "科科斯（基林）群岛",
    "刚果（金）",
    "中非",
    "刚果（布）",
    "瑞士",
    "科特迪瓦",
    "库克群岛",
    "智利",
    "喀麦隆",
    "中国",
    "哥伦比亚",
    "哥斯达黎加",
    "古巴",
    "佛得角",
    "库拉索",
    "圣诞岛",
    "塞浦路斯",
    "捷克",
    "德国",
    "吉布提",
    "丹麦",
    "多米尼克",
    "多米尼加",
    "阿尔及利亚",
    "厄瓜多尔",
    "爱沙尼亚",
    "埃及",
    "阿拉伯撒哈拉民主共和国",
    "厄立特里亚",
    "西班牙",
    "埃塞俄比亚",
    "芬兰",
    "斐济",
    "福克兰群岛",
    "密克罗尼西亚联邦",
    "法罗群岛",
    "法国",
    "加蓬",
    "英国",
    "格林纳达",
    "格鲁吉亚",
    "法属圭亚那",
    "根西",
    "加纳",
    "直布罗陀",
    "格陵兰",
    "冈比亚",
    "几内亚",
    "瓜德罗普",
    "赤道几内亚",
    "希腊",
    "南乔治亚和南桑威奇群岛",
    "危地马拉",
    "关岛",
    "几内亚比绍",
    "圭亚那",
    "香港",
    "赫德岛和麦克唐纳群岛",
    "洪都拉斯",
    "克罗地亚",
    "海地",
    "匈牙利",
    "印度尼西亚",
    "爱尔兰",
    "以色列",
    "马恩岛",
    "印度",
    "英属印度洋领地",
    "伊拉克",
    "伊朗",
    "冰岛",
    "意大利",
    "泽西",
    "牙买加",
    "约旦",
    "日本",
    "肯尼亚",
    "吉尔吉斯斯坦",
    "柬埔寨",
    "基里巴斯",
    "科摩罗",
    "圣基茨和尼维斯",
    "朝鲜",
    "韩国",
    "科威特",
    "开曼群岛",
    "哈萨克斯坦",
    "老挝",
    "黎巴嫩",
    "圣卢西亚",
    "列支敦士登",
    "斯里兰卡",
    "利比里亚",
    "莱索托",
    "立陶宛",
    "卢森堡",
    "拉脱维亚",
    "利比亚",
    "摩洛哥",
    "摩纳哥",
    "摩尔多瓦",
    "黑山",
    "法属圣马丁",
    "马达加斯加",
    "马绍尔群岛",
    "马其顿",
    "马里",
    "缅甸",
    "蒙古",
    "澳门",
    "北马里亚纳群岛",
    "马提尼克",
    "毛里塔尼亚",
    "蒙特塞拉特",
    "马耳他",
    "毛里求斯",
    "马尔代夫",
    "马拉维",
    "墨西哥",
    "马来西亚",
    "莫桑比克",
    "纳米比亚",
    "新喀里多尼亚",
    "尼日尔",
    "诺福克岛",
    "尼日利亚",
    "尼加拉瓜",
    "荷兰",
    "挪威",
    "尼泊尔",
    "瑙鲁",
    "纽埃",
    "新西兰",
    "阿曼",
    "巴拿马",
    "秘鲁",
    "法属波利尼西亚",
    "巴布亚新几内亚",
    "菲律宾",
    "巴基斯坦",
    "波兰",
    "圣皮埃尔和密克隆",
    "皮特凯恩群岛",
    "波多黎各",
    "巴勒斯坦",
    "葡萄牙",
    "帕劳",
    "巴拉圭",
    "卡塔尔",
    "留尼汪",
    "罗马尼亚",
    "塞尔维亚",
    "俄罗斯",
    "卢旺达",
    "沙特阿拉伯",
    "所罗门群岛",
    "塞舌尔",
    "苏丹",
    "瑞典",
    "新加坡",
    "圣赫勒拿",
    "斯洛文尼亚",
    "斯瓦尔巴群岛和扬马延岛",
    "斯洛伐克",
    "塞拉利昂",
    "圣马力诺",
    "塞内加尔",
    "索马里",
    "苏里南",
    "南苏丹",
    "圣多美和普林西比",
    "萨尔瓦多",
    "荷属圣马丁",
    "叙利亚",
    "斯威士兰",
    "特克斯和凯科斯群岛",
    "乍得",
    "法属南部领地",
    "多哥",
    "泰国",
    "塔吉克斯坦",
    "托克劳",
    "东帝汶",
    "土库曼斯坦",
    "突尼斯",
    "汤加",
    "土耳其",
    "特立尼达和多巴哥",
    "图瓦卢",
    "台湾",
    "坦桑尼亚",
    "乌克兰",
    "乌干达",
    "美国本土外小岛屿",
    "美国",
    "乌拉圭",
    "乌兹别克斯坦",
    "梵蒂冈",
    "圣文森特和格林纳丁斯",
    "委内瑞拉",
    "英属维尔京群岛",
    "美属维尔京群岛",
    "越南",
    "瓦努阿图",
    "瓦利斯和富图纳",
    "萨摩亚",
    "也门",
    "马约特",
    "南非",
    "赞比亚",
    "津巴布韦",
};

// Two loads at once (the start-up timer and the category timer) would mix
// their items in the one box.
std::mutex g_template_load;

void load_button_clicked() {
  // Loads only when authorised_or_relogin answers true.
  if (authorised_or_relogin()) load_freight_templates_thread();
}

}  // namespace

MerchantSession::FreightTemplates MerchantSession::load_freight_templates(TextArray& lines, int& count,
                                                                          rt::Combo combo, bool fill) {
  // One request for page 1 at 20 per page; templates beyond that page are not read.
  const CallAnswer answer = call_open_api(kTemplateMethod, "page=1&page_size=20");
  JsonDocument doc;
  // router_answer_failure fills doc and returns a cause text; only an empty cause lets the list be
  // counted.
  FreightTemplates loaded{.failure = router_answer_failure(answer, kTemplateResponse, doc)};
  const int n = loaded.failure.empty() ? doc.member_count(kTemplateList) : 0;
  // lines may already hold entries. before marks where this load's lines start, so only new lines
  // go to the combo, and found means at least one was added.
  const std::size_t before = lines.size();
  for (int i = 0; i < n; ++i) {
    const std::string item = std::string(kTemplateList) + "[" + std::to_string(i) + "]";
    const std::string name = doc.get_string(item + ".template_name");
    // A missing template_id gives "" and an id of 0 gives "0"; either, like an empty name, skips
    // the entry.
    const std::string id =
        doc.exists(item + ".template_id") ? std::to_string(doc.get_int64(item + ".template_id")) : "";
    if (name.empty() || id.empty() || id == "0") continue;
    // The position counts skipped templates too: it is the template's place in the answer.
    lines.push_back(name + "|" + id + "|" + std::to_string(i + 1));
    // Without fill, the first usable template's id and name are returned and the loop stops after
    // adding one line.
    if (!fill) {
      loaded.first_id = id;
      loaded.first_name = name;
      break;
    }
  }
  // count is the total size of lines, including entries from before this load.
  count = int(lines.size());
  // The combo is cleared on every load, including loads without fill or that found nothing, so a
  // failed load leaves it empty.
  combo.clear();
  if (fill && lines.size() > before) {
    combo.add_items(TextArray(lines.begin() + std::ptrdiff_t(before), lines.end()));
    // Selects the first new template; load_freight_templates may then move the selection to the
    // remembered choice.
    combo.set_current(0);
  }
  // Only a filling load tells the editor its combos were refilled.
  if (fill) editor_combos_refilled();
  loaded.found = lines.size() > before;
  return loaded;
}

void load_freight_templates() {
  // Held until the function returns, so a second load waits rather than adding its items alongside
  // the first.
  std::lock_guard lock(g_template_load);
  const rt::Window window = session_main_window();
  if (!window.loaded()) return;
  // A fresh array, so before is 0 and every template loaded goes into the combo.
  TextArray lines;
  int count = 0;
  const MerchantSession::FreightTemplates loaded =
      merchant_session()->load_freight_templates(lines, count, window.combo(kFreightCombo), true);
  // A found template restores the saved choice. No templates and no failure means the shop has
  // none set up. A failure is reported with its cause.
  if (loaded.found)
    restore_saved_choice(1);
  else if (loaded.failure.empty())
    show_session_box(kNoTemplates, rt::Icon::Warning);
  else
    // The back office is no help when the answer itself did not come or was refused.
    show_session_box(load_failure_text("运费模板", loaded.failure), rt::Icon::Warning);
}

SessionJob load_freight_templates_thread() {
  return start_session_job([] { load_freight_templates(); }, "加载运费模板");
}

std::string freight_template_page_url() {
  // Built from back_office_host at each call rather than stored.
  return "https://" + back_office_host() + "/Pdd.html#/orders/carriage/list";
}

void open_freight_template_page() { rt::open_url(freight_template_page_url()); }

void set_freight_template_setting() {
  const rt::Window window = session_main_window();
  if (!window.loaded()) return;
  // Stores the combo's 0-based index as text.
  write_session_setting(kTemplateChoiceKey, std::to_string(window.combo(kFreightCombo).current()));
}

int MerchantSession::load_country_list(rt::Combo combo) {
  combo.clear();
  // Item data is the country id, index + 1: the first name gets 1 and the last 249. The count,
  // 249, is returned after the first country is selected.
  for (std::size_t i = 0; i < kCountryNames.size(); ++i)
    combo.add_item(kCountryNames[i], std::int64_t(i + 1));
  combo.set_current(0);
  return int(kCountryNames.size());
}

std::string_view country_name(int id) {
  // Ids of 0, negative ids and ids above 249 give an empty view; other views refer to the static
  // table, so they stay valid.
  return id >= 1 && id <= int(kCountryNames.size()) ? kCountryNames[std::size_t(id - 1)] : std::string_view();
}

void bind_freight_template_units(const rt::Window& window) {
  window.button(kLoadTemplatesButton).on_click([] { load_button_clicked(); });
  window.button(kSetTemplatesButton).on_click([] { open_freight_template_page(); });
  // A selection stores the index in the settings first, then tells the editor the template line
  // was chosen.
  window.combo(kFreightCombo).on_selected([](int) {
    set_freight_template_setting();
    note_editor_line_chosen(kFreightCombo);
  });
}

}  // namespace lark
