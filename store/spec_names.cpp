/*
 * Turns the stored spec index texts into the two spec names and ids, and keeps the last choice
 * where any thread can read it. choose_spec_names fits each index to its combo and reads that
 * item. apply_spec_names feeds it both keys from the settings file and publishes the names.
 * on_spec_combo_changed writes the new index first and then applies, so the apply reads both keys
 * from the file.
 */
#include "store/spec_names.h"

#include "foundation/service_settings.h"
#include "runtime/guarded.h"
#include "runtime/ini.h"
#include "store/amounts.h"

namespace lark {
namespace {

// Set only by apply_spec_names and read by current_spec_names, so names applied on the window
// thread reach other threads.
rt::Guarded<SpecNames> current_names;

int chosen_index(const ComboSnapshot& combo, std::string_view setting) {
  const std::int64_t index = text_to_integer(setting);
  // With a combo of five items, "3" picks item 3, while "7" or a negative index picks item 0, the
  // placeholder.
  return index >= 0 && index < combo.count() ? static_cast<int>(index) : 0;
}

void read_choice(const ComboSnapshot& combo, int index, std::string& name, std::string& id,
                 std::string_view default_name, std::string_view default_id) {
  name = combo.text_at(index);
  id = std::to_string(combo.value_at(index));
  // Name and id are replaced together, so a fallback never pairs a default name with the
  // placeholder's item data.
  if (name == kSpecPlaceholder || combo.count() == 0) {
    name = default_name;
    id = default_id;
  }
}

}  // namespace

SpecChoice choose_spec_names(const SpecCombos& combos, std::string_view spec1_setting,
                             std::string_view spec2_setting) {
  SpecChoice choice;
  choice.spec1_index = chosen_index(combos.spec1, spec1_setting);
  choice.spec2_index = chosen_index(combos.spec2, spec2_setting);
  read_choice(combos.spec1, choice.spec1_index, choice.names.spec1_name, choice.names.spec1_id, "颜色",
              "1215");
  read_choice(combos.spec2, choice.spec2_index, choice.names.spec2_name, choice.names.spec2_id, "尺码",
              "1226");
  choice.spec1_label = choice.names.spec1_name + ":";
  choice.spec2_label = choice.names.spec2_name + ":";
  return choice;
}

SpecChoice apply_spec_names(const SpecCombos& combos) {
  const std::string file = config_path();
  const SpecChoice choice = choose_spec_names(combos, rt::ini_read(file, kSpecSettingsSection, kSpec1Key),
                                              rt::ini_read(file, kSpecSettingsSection, kSpec2Key));
  current_names.set(choice.names);
  return choice;
}

SpecComboChange on_spec_combo_changed(int which, int index, const SpecCombos& combos) {
  // Not stored, the choice holds for this run only; the names apply all the same.
  rt::IniWritten stored = rt::ini_write(config_path(), kSpecSettingsSection,
                                        which == 2 ? kSpec2Key : kSpec1Key, std::to_string(index));
  return {apply_spec_names(combos), std::move(stored)};
}

SpecNames current_spec_names() { return current_names.get(); }

}  // namespace lark
