// The main window's publish-default controls and spec combos, read into the
// snapshots the store's rules work on, and the spec choice shown back.
//
// Every function takes the main window's handle and may run on any thread:
// the forms runtime carries each read and write to the window thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/forms.h"
#include "store/publish_defaults.h"
#include "store/spec_names.h"

namespace lark {

// The units these functions address, for the form check.
const std::vector<rt::UnitSpec>& publish_default_units();  // the publish-default controls
const std::vector<rt::UnitSpec>& spec_units();             // spec combos and their captions

ComboSnapshot read_combo(const rt::Combo& combo);

// 组合框_国家列表, the goods-type, pre-sale, shipping, return and compensation
// radios, 编辑框_预售时间, 组合框_商品分类 and 组合框_运费模板 as they stand.
PublishDefaults read_publish_defaults(const rt::Window& main_window);

// 组合框_规格1 and 组合框_规格2 as they stand.
SpecCombos read_spec_combos(const rt::Window& main_window);

// Selects the chosen items (running no handler) and captions 标签_商品属性_SKU1
// and 标签_商品属性_SKU2 with the spec names.
void show_spec_choice(const rt::Window& main_window, const SpecChoice& choice);

// Binds the handlers of the spec combos: a choice by the seller stores its
// index under "规格1" or "规格2" and shows the names it gives. Filling or
// selecting from code stores nothing.
void bind_spec_combos(const rt::Window& main_window);

// One platform spec: its name and its parent spec id.
struct PlatformSpec {
  std::string name;
  std::int64_t id = 0;
};

// Start-up: fills both spec combos with "请选择" (data 0) and then `specs`,
// replacing what they held, applies the stored choice and shows it.
SpecChoice fill_spec_combos(const rt::Window& main_window, const std::vector<PlatformSpec>& specs);

}  // namespace lark
