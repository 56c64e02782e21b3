/*
 * Reads the main window's publish-default controls and its two spec combos into plain snapshots,
 * and writes a spec choice back to those combos and their captions. read_combo is the shared step:
 * read_publish_defaults uses it for its three combos, and read_spec_combos feeds both the change
 * handler set up by bind_spec_combos and the start-up fill. The spec combo and caption names are
 * kept once here, so the unit list, readers and writers agree.
 */
#include "store/main_window_readers.h"

#include "foundation/service_settings.h"
#include "runtime/forms_commands.h"

namespace lark {
namespace {

constexpr std::string_view kSpec1Combo = "组合框_规格1";
constexpr std::string_view kSpec2Combo = "组合框_规格2";
constexpr std::string_view kSpec1Label = "标签_商品属性_SKU1";
constexpr std::string_view kSpec2Label = "标签_商品属性_SKU2";

}  // namespace

const std::vector<rt::UnitSpec>& publish_default_units() {
  using K = rt::UnitKind;
  // Built once on the first call and returned by reference, so callers may keep the reference.
  static const std::vector<rt::UnitSpec> units = {
      {"组合框_国家列表", K::Combo},        {"标签_国家列表", K::Label},
      {"单选框_商品类型_普通", K::Radio},   {"单选框_商品类型_进口", K::Radio},
      {"单选框_商品预售_是", K::Radio},     {"单选框_商品预售_否", K::Radio},
      {"画板_预售时间", K::Panel},          {"编辑框_预售时间", K::EditBox},
      {"单选框_发货时间_48小时", K::Radio}, {"单选框_发货时间_24小时", K::Radio},
      {"单选框_七天退货_是", K::Radio},     {"单选框_七天退货_否", K::Radio},
      {"单选框_假一赔十_是", K::Radio},     {"单选框_假一赔十_否", K::Radio},
      {"组合框_商品分类", K::Combo},        {"组合框_运费模板", K::Combo},
  };
  return units;
}

const std::vector<rt::UnitSpec>& spec_units() {
  using K = rt::UnitKind;
  static const std::vector<rt::UnitSpec> units = {
      {std::string(kSpec1Combo), K::Combo},
      {std::string(kSpec2Combo), K::Combo},
      {std::string(kSpec1Label), K::Label},
      {std::string(kSpec2Label), K::Label},
  };
  return units;
}

ComboSnapshot read_combo(const rt::Combo& combo) {
  ComboSnapshot snapshot;
  // items and values are parallel: index i of each holds item i's text and data.
  const int count = combo.count();
  snapshot.items.reserve(static_cast<std::size_t>(count));
  snapshot.values.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    snapshot.items.push_back(combo.item_text(i));
    snapshot.values.push_back(combo.item_data(i));
  }
  // Read after the items, so the snapshot's selection refers to the list just copied.
  snapshot.selected = combo.current();
  return snapshot;
}

PublishDefaults read_publish_defaults(const rt::Window& main_window) {
  PublishDefaults defaults;
  defaults.country_list = read_combo(main_window.combo("组合框_国家列表"));
  defaults.goods_type_ordinary = main_window.radio("单选框_商品类型_普通").checked();
  defaults.presale_yes = main_window.radio("单选框_商品预售_是").checked();
  defaults.presale_days_text = main_window.edit_box("编辑框_预售时间").text();
  defaults.shipping_48_hours = main_window.radio("单选框_发货时间_48小时").checked();
  defaults.seven_day_return_yes = main_window.radio("单选框_七天退货_是").checked();
  defaults.fake_compensation_yes = main_window.radio("单选框_假一赔十_是").checked();
  defaults.category = read_combo(main_window.combo("组合框_商品分类"));
  defaults.freight_template = read_combo(main_window.combo("组合框_运费模板"));
  return defaults;
}

SpecCombos read_spec_combos(const rt::Window& main_window) {
  // Spec 1 comes first in the braces, then spec 2.
  return {read_combo(main_window.combo(kSpec1Combo)), read_combo(main_window.combo(kSpec2Combo))};
}

void show_spec_choice(const rt::Window& main_window, const SpecChoice& choice) {
  main_window.combo(kSpec1Combo).set_current(choice.spec1_index);
  main_window.combo(kSpec2Combo).set_current(choice.spec2_index);
  main_window.label(kSpec1Label).set_text(choice.spec1_label);
  main_window.label(kSpec2Label).set_text(choice.spec2_label);
}

void bind_spec_combos(const rt::Window& main_window) {
  const auto bind = [&main_window](std::string_view combo, int which) {
    // The window handle is copied into the handler because the handler fires long after this call
    // returns; the outer lambda's reference capture only lives while bind runs.
    main_window.combo(combo).on_selected([window = main_window, which](int index) {
      // Both combos are read again when the handler fires, so the rule sees the other combo's
      // current item; `which` tells it that 1 or 2 changed.
      const SpecComboChange change = on_spec_combo_changed(which, index, read_spec_combos(window));
      show_spec_choice(window, change.choice);
      if (!change.stored)
        tell_setting_not_saved(change.stored,
                               [&window](const std::string& text) { rt::warn(text, &window); });
    });
  };
  bind(kSpec1Combo, 1);
  bind(kSpec2Combo, 2);
}

SpecChoice fill_spec_combos(const rt::Window& main_window, const std::vector<PlatformSpec>& specs) {
  for (std::string_view name : {kSpec1Combo, kSpec2Combo}) {
    rt::Combo combo = main_window.combo(name);
    combo.clear();
    // The placeholder takes index 0, so with two specs each combo holds three items and spec i
    // sits at index i+1.
    combo.add_item(kSpecPlaceholder, 0);
    for (const PlatformSpec& spec : specs) combo.add_item(spec.name, spec.id);
  }
  // Runs only after both combos are filled, so the stored choice is applied to complete lists.
  const SpecChoice choice = apply_spec_names(read_spec_combos(main_window));
  show_spec_choice(main_window, choice);
  return choice;
}

}  // namespace lark
