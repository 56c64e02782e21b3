// The settings the stores read. The settings loader fills them from
// "Config.ini" whenever it re-reads the settings; the stores only read them.
#pragma once

#include <cstdint>
#include <string>

#include "images/image_pipeline.h"

namespace lark {

struct StoreSettings {
  // "图片_保存目录", trimmed; empty means "<program folder>/download/".
  std::string image_save_folder;

  // Intake of collected items.
  bool drop_first_main_image = false;         // "图片_删除原商品第一张主图"
  bool first_carousel_as_main_image = false;  // "图片_使用第一张轮播图作为主图"
  std::int32_t group_price_markup = 0;        // "团购价_采加" (any value)
  std::int32_t single_price_markup = 30;      // "单买价_团加"
  std::int32_t market_price_markup = 200;     // "市场价_团加"
  bool limit_price_markup = false;            // "发布设置_价格限加"
  bool markup_includes_pinduoduo = false;     // "加价_包含拼多多"
  bool keep_default_stock = false;            // "采集_不同步库存"
  std::int32_t default_stock = 200;           // "商品_默认库存"
  bool item_code_as_sku_code = false;         // "采集_把商品货号设置为SKU商家编码"
  bool sku_image_per_size = false;            // "采集_相同颜色不同规格SKU图不同"
  bool auto_choose_category = true;           // "采集_采集后自动优选分类" (stored inverted)
  // Export and import of product data files.
  std::int32_t export_products_per_file = 0;  // "数据备份_导出数据每份商品个数" (0: one file)
  bool import_keeps_list = false;             // "数据备份_导入数据不清空当前商品列表"
  bool import_hides_published = false;        // "数据备份_导入数据不显示已发布成功的"
  // "图片_自动分离", "图片_过滤杂图", "图片_网络图全部保存到本地" and their sizes.
  ImagePipelineOptions image_options;
};

StoreSettings store_settings();
void set_store_settings(const StoreSettings& settings);

}  // namespace lark
