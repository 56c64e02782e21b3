// The units the main window's code addresses, in one list: the frame's own
// and those of the readers and settings that work on the main window.
#pragma once

#include <string_view>
#include <vector>

#include "runtime/forms.h"

namespace lark::main_window_unit {
inline constexpr std::string_view kToolBar = "工具条_顶部";
inline constexpr std::string_view kStatusBar = "状态条1";
inline constexpr std::string_view kShopLabel = "标签_店铺";
inline constexpr std::string_view kNoticePanel = "画板_通知";
inline constexpr std::string_view kCloseNotice = "按钮_关闭通知";
inline constexpr std::string_view kTabs = "高级选择夹1";
inline constexpr std::string_view kProductList = "超级列表框_商品列表";
}  // namespace lark::main_window_unit

namespace lark {

// Every unit of "main_window" that code in shell and below expects, with its
// kind (the publish readers keep their own list beside their code).
const std::vector<rt::UnitSpec>& main_window_units();

// The start window's units.
const std::vector<rt::UnitSpec>& start_window_units();
// The updater's two windows.
const std::vector<rt::UnitSpec>& updater_window_units();
const std::vector<rt::UnitSpec>& download_page_window_units();

}  // namespace lark
