// What the main window's start-up fills in once it is up.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/forms.h"
#include "runtime/jobs.h"
#include "store/main_window_readers.h"

namespace lark {

// The platform's parent specs offered in the spec combos, as "<name>|<id>" lines.
extern const std::string_view kSpecNameList;

// `kSpecNameList` read into specs, in its order.
std::vector<PlatformSpec> platform_specs();

// Fills 组合框_规格1 and 组合框_规格2 with "请选择" and the platform specs, then
// selects the choice stored in "Config.ini".
void load_spec_names(const rt::Window& main_window);

// What the version page's banner fields ask of one picture box.
struct PictureSetup {
  bool touched = false;  // false: the box stays as the form has it
  bool visible = false;
  bool set_picture = false;  // picture, border and cursor are set only then
  int width = 0;             // > 0: fixed to this width
  std::string picture;       // address of the picture
  int border_style = 0;
  bool hand_cursor = false;
};
struct BannerPlan {
  PictureSetup banner1, banner2;  // 图片框_右上角1 and 图片框_右上角2
  // 图片框_主图预览: only its picture and cursor are ever set.
  bool preview_picture = false;
  std::string preview_address;
  bool preview_hand = false;
};
// The banners as version-page fields 26 to 34 describe them; `field` reads
// one field ("0" when missing).
BannerPlan plan_corner_banners(const std::function<std::string(std::size_t)>& field);

// The picture bytes of an http(s) address; "" for anything else (which must
// never be read as a local file) or when the fetch fails.
std::string fetch_banner_picture(const std::string& address);

// The corner banners and the preview picture from the version page.
void load_corner_banners(const rt::Window& main_window);
// The vendor's production-date category list into production_date_categories():
// up to three tries until it holds "食品". Nothing is asked without a vendor.
void load_production_date_list();
// 组合框_国家列表 filled with the country list.
void load_country_list_thread(const rt::Window& main_window);

// The four loaders (banners, production dates, spec names, countries), each
// a job of the main window, started in that order and not waited for.
std::vector<rt::Job> start_startup_loaders(const rt::Window& main_window);

}  // namespace lark
