/*
 * Lists each named unit of the companion_window form with its kind, in a fixed order, as a table
 * built once and returned by reference for the rest of the program. The names are the same strings
 * the window code passes to its lookups, such as 状态条1, 超级列表框2 and 编辑框黑名单.
 */
#include "shopscan/companion_window_units.h"

namespace lark {

const std::vector<rt::UnitSpec>& companion_window_units() {
  using K = rt::UnitKind;
  // A function-local static: the language initialises it once, even when first calls race, and
  // every later call gets the same vector.
  static const std::vector<rt::UnitSpec> units = {
      {"高级选择夹1", K::TabControl},
      {"编辑框关键词", K::EditBox},
      {"编辑框采集页数", K::EditBox},
      {"编辑框宝贝数量", K::EditBox},
      {"编辑框整店销量", K::EditBox},
      {"编辑框正在进行", K::EditBox},
      {"按钮开始", K::Button},
      {"按钮清空", K::Button},
      {"编辑框黑名单", K::EditBox},
      {"标签_黑名单文件编码", K::Label},
      {"按钮_黑名单文件重新选择编码", K::Button},
      {"按钮黑名单", K::Button},
      {"按钮保存", K::Button},
      {"编辑框删除", K::EditBox},
      {"按钮删除", K::Button},
      {"超级列表框_店铺列表", K::ListView},
      {"超级列表框2", K::ListView},
      {"标签_旺旺名文件编码", K::Label},
      {"按钮_旺旺名文件重新选择编码", K::Button},
      {"按钮_开始", K::Button},
      {"按钮_停止", K::Button},
      {"单选框_全部采集", K::Radio},
      {"单选框_采集有销量", K::Radio},
      {"分组框1", K::Group},
      {"编辑框_销量小于", K::EditBox},
      {"编辑框_价格小于", K::EditBox},
      {"按钮_筛选并删除_价格", K::Button},
      {"编辑框_关键词过滤", K::EditBox},
      {"标签_违规词编码", K::Label},
      {"按钮_违规词重新选择编码", K::Button},
      {"按钮_过滤并删除_关键词", K::Button},
      {"按钮_过滤并保留_关键词", K::Button},
      {"编辑框_标题替换_原", K::EditBox},
      {"编辑框_标题替换_后", K::EditBox},
      {"按钮_标题替换", K::Button},
      {"超级列表框_宝贝列表", K::ListView},
      {"选择框_采集后保存到本地", K::CheckBox},
      {"按钮_打开保存位置", K::Button},
      {"透明标签_宝贝采集提示1", K::Label},
      {"透明标签_宝贝采集提示", K::Label},
      {"状态条1", K::StatusBar},
  };
  return units;
}

}  // namespace lark
