/*
 * Checks how the two spec names and ids are picked from the platform's combo items by index
 * settings stored as text. An index that is negative, missing, not a number or past the items
 * falls to item 0. Item 0 stands for the defaults 颜色 (1215) and 尺码 (1226). The change handlers
 * store the chosen index in Config.ini, and apply_spec_names and current_spec_names follow what is
 * stored there.
 */
#include "store/spec_names.h"

#include <gtest/gtest.h>

#include "foundation/service_settings.h"
#include "runtime/ini.h"

namespace lark {
namespace {

// Both combos hold the same five items. Item 0 is the placeholder with value 0, and each other
// item's value is its spec id.
SpecCombos platform_combos() {
  ComboSnapshot combo;
  combo.items = {"请选择", "口味", "款式", "颜色", "尺码"};
  combo.values = {0, 1219, 1218, 1215, 1226};
  return {combo, combo};
}

TEST(SpecNames, ChoiceFollowsTheStoredIndexes) {
  struct Case {
    const char* setting1;
    const char* setting2;
    int index1, index2;
    const char *name1, *id1, *name2, *id2;
  } cases[] = {
      {"1", "2", 1, 2, "口味", "1219", "款式", "1218"},
      {"-1", "", 0, 0, "颜色", "1215", "尺码", "1226"},   // negative or missing: item 0, the defaults
      {"5", "99", 0, 0, "颜色", "1215", "尺码", "1226"},  // beyond the items: item 0 as well
      {"abc", "4", 0, 4, "颜色", "1215", "尺码", "1226"},
      {"3", "1", 3, 1, "颜色", "1215", "口味", "1219"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting1) + "/" + c.setting2);
    const SpecChoice choice = choose_spec_names(platform_combos(), c.setting1, c.setting2);
    EXPECT_EQ(choice.spec1_index, c.index1);
    EXPECT_EQ(choice.spec2_index, c.index2);
    EXPECT_EQ(choice.names.spec1_name, c.name1);
    EXPECT_EQ(choice.names.spec1_id, c.id1);
    EXPECT_EQ(choice.names.spec2_name, c.name2);
    EXPECT_EQ(choice.names.spec2_id, c.id2);
    // Each label is the chosen name with a colon added, so 口味 gives 口味:.
    EXPECT_EQ(choice.spec1_label, std::string(c.name1) + ":");
    EXPECT_EQ(choice.spec2_label, std::string(c.name2) + ":");
  }
}

TEST(SpecNames, CombosNotFilledYetGiveTheDefaults) {
  // Empty combos have no items, so index 2 is past them and both specs fall back to the defaults.
  const SpecChoice choice = choose_spec_names(SpecCombos{}, "2", "3");
  EXPECT_EQ(choice.spec1_index, 0);
  EXPECT_EQ(choice.names.spec1_name, "颜色");
  EXPECT_EQ(choice.names.spec2_id, "1226");
}

TEST(SpecNames, HandlersStoreTheIndexAndTheNamesFollowConfigIni) {
  const SpecCombos combos = platform_combos();
  EXPECT_EQ(apply_spec_names(combos).names.spec1_name, "颜色");  // no Config.ini yet

  // Combo 1 moves to item 2, so 规格1 holds "2" and spec 1 becomes 款式 with id 1218.
  const SpecChoice first = on_spec_combo_changed(1, 2, combos).choice;
  EXPECT_EQ(rt::ini_read(config_path(), "设置", "规格1"), "2");
  EXPECT_EQ(first.names.spec1_name, "款式");
  EXPECT_EQ(current_spec_names().spec1_id, "1218");

  // Changing combo 2 leaves spec 1 as already stored, 款式.
  const SpecChoice second = on_spec_combo_changed(2, 1, combos).choice;
  EXPECT_EQ(rt::ini_read(config_path(), "设置", "规格2"), "1");
  EXPECT_EQ(second.names.spec1_name, "款式");
  EXPECT_EQ(second.spec2_label, "口味:");
  EXPECT_EQ(current_spec_names().spec2_id, "1219");

  // A negative index written straight into the file sends spec 1 back to item 0 and the default
  // 颜色.
  ASSERT_TRUE(rt::ini_write(config_path(), "设置", "规格1", "-1"));
  EXPECT_EQ(apply_spec_names(combos).spec1_index, 0);
  EXPECT_EQ(current_spec_names().spec1_name, "颜色");
  EXPECT_EQ(current_spec_names().spec1_id, "1215");
}

}  // namespace
}  // namespace lark
