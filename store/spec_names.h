// The two specs a product's SKUs vary along (by default colour and size), as
// chosen in the main window's spec combo boxes. Their names and platform spec
// ids head the editor's SKU grid, label the colour and size boxes and are
// written into every product that intake creates or the editor saves.
//
// The chosen item indexes are kept in "Config.ini", section "设置", keys
// "规格1" and "规格2". The combo boxes are read through snapshots taken on the
// window thread; the caller puts the returned selections and captions back.
#pragma once

#include <string>
#include <string_view>

#include "runtime/ini.h"
#include "store/publish_defaults.h"

namespace lark {

struct SpecNames {
  std::string spec1_name = "颜色";
  std::string spec1_id = "1215";
  std::string spec2_name = "尺码";
  std::string spec2_id = "1226";
};

// 组合框_规格1 and 组合框_规格2: "请选择" as item 0, then the platform's spec names
// with their spec ids as item data.
struct SpecCombos {
  ComboSnapshot spec1;
  ComboSnapshot spec2;
};

// What the window shows after a choice: the item to select in each combo and
// the captions of 标签_商品属性_SKU1 and 标签_商品属性_SKU2.
struct SpecChoice {
  int spec1_index = 0;
  int spec2_index = 0;
  SpecNames names;
  std::string spec1_label;
  std::string spec2_label;
};

inline constexpr std::string_view kSpecSettingsSection = "设置";
inline constexpr std::string_view kSpec1Key = "规格1";
inline constexpr std::string_view kSpec2Key = "规格2";
inline constexpr std::string_view kSpecPlaceholder = "请选择";

// The choice for the stored index texts. An index below 0 or at or beyond the
// combo's item count selects item 0; "请选择" (or a combo without items)
// stands for 颜色 1215 and 尺码 1226.
SpecChoice choose_spec_names(const SpecCombos& combos, std::string_view spec1_setting,
                             std::string_view spec2_setting);

// Reads "规格1" and "规格2" from "Config.ini", makes the choice the current spec
// names and returns it.
SpecChoice apply_spec_names(const SpecCombos& combos);

// What a spec combo's change leaves: the choice to show, and the write of
// its index, failed with why where the settings file would not take it (the
// choice holds for this run all the same).
struct SpecComboChange {
  SpecChoice choice;
  rt::IniWritten stored;
};

// Handler of a spec combo's selection change (`which` 1 or 2): stores the new
// index under "规格1" or "规格2", then apply_spec_names.
SpecComboChange on_spec_combo_changed(int which, int index, const SpecCombos& combos);

// The spec names as last applied (颜色 1215 and 尺码 1226 before any); safe from any thread.
SpecNames current_spec_names();

}  // namespace lark
