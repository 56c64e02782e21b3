/*
 * Fills the main window's start-up data from the vendor's version page and from fixed tables: the
 * corner banners, the preview picture, the production-date category words, the spec combos and the
 * country list. plan_corner_banners turns version fields into PictureSetup values without touching
 * any window, and apply_picture then carries out one setup on one picture box.
 * start_startup_loaders runs the four loaders as separate jobs of the main window, each with its
 * own copy of the window handle.
 */
#include "shell/startup_loaders.h"

#include "foundation/http_requests.h"
#include "foundation/misc_helpers.h"
#include "foundation/text_helpers.h"
#include "foundation/vendor_service.h"
#include "images/image_pipeline.h"
#include "platform/freight_templates.h"
#include "platform/merchant_session.h"
#include "runtime/text.h"
#include "store/local_store.h"

namespace lark {

const std::string_view kSpecNameList =
    "口味|1219\r\n款式|1218\r\n颜色|1215\r\n尺码|1226\r\n尺寸|24930\r\n容量|1287\r\n"
    "器型|173120\r\n花型|8137\r\n香型|1488\r\n功效|1900\r\n型号|1473\r\n套餐|20711\r\n"
    "运营商|175974\r\n材质|1282\r\n成份|174495\r\n版本|10593\r\n色号|3203\r\n货号|8277\r\n"
    "类别|1384\r\n属性|4773\r\n适用年龄|3818\r\n重量|1253\r\n适用人群|2499\r\n组合|2774\r\n"
    "品类|3820\r\n度数|6883";

std::vector<PlatformSpec> platform_specs() {
  std::vector<PlatformSpec> specs;
  // Lines are split on CRLF and each line then on "|": "口味|1219" becomes the spec named 口味 with id
  // 1219, and a line without "|" is skipped.
  for (const std::string& line : split_text(kSpecNameList, "\r\n")) {
    const TextArray parts = split_text(line, "|");
    if (parts.size() < 2) continue;
    specs.push_back({parts[0], text_to_int64(parts[1])});
  }
  return specs;
}

void load_spec_names(const rt::Window& main_window) { fill_spec_combos(main_window, platform_specs()); }

namespace {

constexpr int kWideBannerWidth = 418;
constexpr int kProductionDateTries = 3;
constexpr std::int32_t kProductionDatePauseUs = 500000;
// A category-word list is a few kilobytes; anything far larger is not one.
constexpr std::size_t kProductionDateCap = 1 << 20;
constexpr std::string_view kFoodWord = "食品";

bool is_web_address(std::string_view text) {
  return text.starts_with("http://") || text.starts_with("https://");
}

// Reads three consecutive fields starting at `first`: the picture address, the border style, and a
// hand cursor unless the third field is "0". Banner 1 uses fields 27 to 29 and banner 2 uses 30 to
// 32.
PictureSetup shown_banner(const std::function<std::string(std::size_t)>& field, std::size_t first) {
  PictureSetup setup;
  setup.touched = setup.visible = setup.set_picture = true;
  setup.picture = field(first);
  setup.border_style = int(text_to_int64(field(first + 1)));
  setup.hand_cursor = field(first + 2) != "0";
  return setup;
}

// An untouched setup leaves the box as it is, and a touched one without a picture only sets
// visibility, which hides the box for a default setup. A failed fetch, or bytes the box rejects,
// clear the picture rather than keep the form's own.
void apply_picture(rt::PictureBox box, const PictureSetup& setup) {
  if (!setup.touched) return;
  if (setup.set_picture) {
    if (setup.width > 0) box.set_width(setup.width);
    const std::string bytes = fetch_banner_picture(setup.picture);
    if (bytes.empty() || !box.set_image(bytes)) box.clear_image();
    box.set_border_style(setup.border_style);
    if (setup.hand_cursor) box.set_hand_cursor(true);
  }
  box.set_visible(setup.visible);
}

std::string fetch_production_dates(const std::string& url) {
  HttpResult fetched = http_request(url);
  // Anything other than status 200 within the size cap comes back empty, which the retry loop
  // counts as a miss.
  return fetched.status == 200 && fetched.body.size() <= kProductionDateCap ? std::move(fetched.body)
                                                                            : std::string();
}

}  // namespace

BannerPlan plan_corner_banners(const std::function<std::string(std::size_t)>& field) {
  BannerPlan plan;
  const long long mode = text_to_int64(field(26));
  // Mode 0 hides both banners and leaves the preview alone. Mode 1 shows banner 1 at the wide
  // fixed width and hides banner 2, and mode 2 shows both. Any other mode leaves both boxes
  // untouched but still reads the preview fields.
  if (mode == 0) {
    plan.banner1.touched = plan.banner2.touched = true;
    return plan;
  }
  if (mode == 1) {
    plan.banner1 = shown_banner(field, 27);
    plan.banner1.width = kWideBannerWidth;
    plan.banner2.touched = true;
  } else if (mode == 2) {
    plan.banner1 = shown_banner(field, 27);
    plan.banner2 = shown_banner(field, 30);
  }
  plan.preview_address = field(33);
  // A preview address of "0" means no preview picture.
  plan.preview_picture = plan.preview_address != "0";
  plan.preview_hand = field(34) != "0";
  return plan;
}

std::string fetch_banner_picture(const std::string& address) {
  if (!is_web_address(address)) return {};
  std::string location = address;
  return load_image_bytes(location);
}

void load_corner_banners(const rt::Window& main_window) {
  const BannerPlan plan = plan_corner_banners([](std::size_t n) { return version_info_field(n); });
  apply_picture(main_window.picture_box("图片框_右上角1"), plan.banner1);
  apply_picture(main_window.picture_box("图片框_右上角2"), plan.banner2);
  rt::PictureBox preview = main_window.picture_box("图片框_主图预览");
  if (plan.preview_picture) {
    const std::string bytes = fetch_banner_picture(plan.preview_address);
    if (bytes.empty() || !preview.set_image(bytes)) preview.clear_image();
  }
  if (plan.preview_hand) preview.set_hand_cursor(true);
}

void load_production_date_list() {
  if (!vendor_configured()) return;
  // The base is fields 2 and 3 joined. When it is not an http(s) address nothing is fetched, and
  // the category list is still replaced, from empty text.
  const std::string base = version_info_field(2) + version_info_field(3);
  std::string text;
  if (is_web_address(base)) {
    const std::string url = base + "/pdd_productionDate.txt";
    for (int attempt = 1; attempt <= kProductionDateTries; ++attempt) {
      text = fetch_production_dates(url);
      // A list lacking 食品 is retried; after the last try its text is used anyway.
      if (text.find(kFoodWord) != std::string::npos) break;
      if (attempt < kProductionDateTries) delay_us(kProductionDatePauseUs);
    }
  }
  std::vector<std::string> words;
  for (const std::string& line : rt::split_lines(text)) words.push_back(trim_blanks(line));
  set_production_date_categories(std::move(words));
}

void load_country_list_thread(const rt::Window& main_window) {
  merchant_session()->load_country_list(main_window.combo(kCountryCombo));
}

std::vector<rt::Job> start_startup_loaders(const rt::Window& main_window) {
  std::vector<rt::Job> jobs;
  jobs.push_back(
      main_window.start_job([main_window] { load_corner_banners(main_window); }, {.name = "加载角标"}));
  jobs.push_back(main_window.start_job([] { load_production_date_list(); }, {.name = "加载生产日期分类"}));
  jobs.push_back(
      main_window.start_job([main_window] { load_spec_names(main_window); }, {.name = "加载规格名称"}));
  jobs.push_back(main_window.start_job([main_window] { load_country_list_thread(main_window); },
                                       {.name = "加载国家列表"}));
  return jobs;
}

}  // namespace lark
