// The shop's freight templates in the main window's template box, the
// seller's choice among them, the back-office page where they are edited,
// and the fixed country list.
#pragma once

#include <string>
#include <string_view>
#include "platform/session_jobs.h"

#include "runtime/forms.h"

namespace lark {

inline constexpr std::string_view kLoadTemplatesButton = "按钮_加载运费模板";
inline constexpr std::string_view kSetTemplatesButton = "按钮_设置运费模板";
inline constexpr std::string_view kCountryCombo = "组合框_国家列表";

// Fills 组合框_运费模板 and restores the remembered choice; with no template
// the seller is told to set one up. One load runs at a time.
void load_freight_templates();
SessionJob load_freight_templates_thread();

// The back office's freight-template page, opened in the desktop's browser.
std::string freight_template_page_url();
void open_freight_template_page();

// Remembers the template box's selection in "商品_运费模板".
void set_freight_template_setting();

// The country of an id (1 to 249), "" for any other id.
std::string_view country_name(int id);

// Binds the two template buttons and the template box of the main window.
void bind_freight_template_units(const rt::Window& main_window);

}  // namespace lark
