#include "store/product_intake.h"

#include <mutex>

#include "foundation/folder_names.h"
#include "foundation/time_and_files.h"
#include "images/image_pipeline.h"
#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/hooks.h"
#include "store/amount_formula.h"
#include "store/amounts.h"
#include "store/main_list.h"
#include "store/main_window_readers.h"
#include "store/product_record.h"
#include "store/product_records.h"
#include "store/sku_map.h"
#include "store/sku_names.h"

namespace lark {
namespace {

constexpr std::string_view kRecordFieldSeparator = "*M*-*FG0*";
constexpr std::string_view kRecordValueSeparator = "*M*-*FG1*";
constexpr std::string_view kImageListSeparator = "*M*-*FG2*";
constexpr std::string_view kPinduoduo = "15";
constexpr std::string_view kMogujie = "2";

rt::Hook<CategoryServices> g_categories{"set_category_services"};
rt::Hook<StoreMessageBox> g_message_box{"set_intake_message_box"};
rt::Hook<StoreMessageBox> g_notice_box{"set_intake_notice_box"};

// Shows why an intake stored nothing; returns the text for the caller's result.
std::string show_intake_message(std::string text) {
  const StoreMessageBox show = g_message_box.get();
  if (show) {
    show(text);
  } else {
    show_store_message(text);
  }
  return text;
}

// The 26 values by position; element 0 is unused.
TextArray read_positions(const std::string& record) {
  TextArray values(kCollectedFieldCount + 1);
  const TextArray pieces = split_text(record, kRecordFieldSeparator);
  for (int k = 1; k <= kCollectedFieldCount && k <= static_cast<int>(pieces.size()); ++k) {
    const TextArray parts = split_text(pieces[static_cast<std::size_t>(k - 1)], kRecordValueSeparator);
    if (parts.size() > 1) values[static_cast<std::size_t>(k)] = parts[1];
  }
  return values;
}

TextArray image_items(std::string_view list) {
  TextArray items;
  split_text_to_list(list, "0", kImageListSeparator, items);
  TextArray kept;
  for (std::string& item : items)
    if (!item.empty()) kept.push_back(std::move(item));
  return kept;
}

// "<temp>/<YYYYMMDD>/<title>", a counter appended to the name built so far
// while that name is taken (<title>1, <title>12, …).
std::string make_work_folder(const IntakeSnapshot& snapshot, const std::string& title) {
  const std::string day = time_to_text(unix_time_to_datetime(snapshot.unix_ms), 3, 1);
  const std::string parent = rt::join_path(rt::join_path(snapshot.program_folder, "temp"), day);
  std::string name = clean_folder_name(title);
  int counter = 1;
  const auto taken = [&] {
    const std::string path = rt::join_path(parent, name);
    return name.empty() || rt::file_exists(path) || rt::dir_exists(path);
  };
  while (taken()) name += std::to_string(counter++);
  const std::string folder = rt::join_path(parent, name);
  ensure_directory(folder);
  return folder;
}

std::string category_value(const IntakeSnapshot& snapshot, const std::string& platform,
                           const std::string& category_id, const std::string& title) {
  const ComboSnapshot& combo = snapshot.defaults.category;
  int count = 0;
  const std::string selected = get_combo_text(combo, 0, count);
  if (platform == kPinduoduo) {
    if (category_id.empty()) return selected;
    const std::string needle = "|" + category_id + "|";
    for (const std::string& item : combo.items)
      if (item.find(needle) != std::string::npos) return item;
    return selected;
  }
  const CategoryServices& services = snapshot.categories;
  if (!snapshot.settings.auto_choose_category || !services.search_categories) return selected;
  std::string id = services.suggest_category_by_title ? services.suggest_category_by_title(title) : "0";
  if (trim_blanks(id).empty()) id = "0";
  const std::string line = id == "0" ? services.search_categories(title, CategoryMatch::KeyHoldsLeafName)
                                     : services.search_categories(id, CategoryMatch::LeafIdIs);
  return line.empty() ? selected : line;
}

// One image group of an item, by the name its pictures are told by. The
// SKU pictures are told by the SKU that holds them, as publishing tells
// them: counted as a list they would have a second name.
struct PictureGroup {
  std::string_view kind;
  const std::string* images;
  const SkuEntries* skus = nullptr;
};

// The name of the picture at `location` by the first SKU holding it; "" when
// no SKU does.
std::string sku_holding_picture_name(const SkuEntries& skus, const std::string& location) {
  for (const TextArray& parts : skus) {
    if (parts.size() < static_cast<std::size_t>(kSkuPartImage)) continue;
    std::string image = parts[kSkuPartImage - 1];
    complete_image_location(image);
    if (image == location) return sku_picture_name(parts[kSkuPartSpec1 - 1], parts[kSkuPartSpec2 - 1]);
  }
  return {};
}

// Pictures are held to the item only while one is worked on this thread
// (collect's intake); a product made otherwise (the editor's new product) is
// not judged by them.
bool item_being_worked() { return ItemPictureScope::current() != nullptr; }

// The first picture of the groups the item's pictures know trouble of, with
// its kind and place.
std::string first_picture_trouble(const ItemPictures& item, std::initializer_list<PictureGroup> groups) {
  for (const PictureGroup& group : groups) {
    const TextArray images = image_items(*group.images);
    for (std::size_t i = 0; i < images.size(); ++i) {
      std::string location = images[i];
      complete_image_location(location);
      PictureTrouble trouble = item.trouble(location);
      if (!trouble) continue;
      if (group.skus) {
        const std::string name = sku_holding_picture_name(*group.skus, location);
        if (!name.empty()) return picture_trouble_text(name, trouble);
      }
      trouble.position = i + 1;
      return picture_trouble_text(group.kind, trouble);
    }
  }
  return {};
}

// Why the item's pictures make no whole item, "" when they do: some did not
// come within the item's time, or the main picture, on which a product
// stands, did not come or cannot be used. Pictures downloaded by themselves
// are the item, each of them. Told once, at the item.
std::string item_pictures_failure(const ItemPictures& item, const std::string& main_images,
                                  std::initializer_list<PictureGroup> others, bool pictures_are_the_item) {
  if (!item_being_worked()) return {};
  if (item.ran_out()) return std::string(kItemPicturesRanOut);
  if (pictures_are_the_item) {
    std::string failure = first_picture_trouble(item, {{"主图", &main_images}});
    return failure.empty() ? first_picture_trouble(item, others) : failure;
  }
  const TextArray main = image_items(main_images);
  if (main.empty()) return {};
  std::string location = main.front();
  complete_image_location(location);
  const PictureTrouble trouble = item.trouble(location);
  return trouble ? picture_trouble_text("主图", trouble) : std::string();
}

// The first other picture that did not come or cannot be used: the product
// is stored, so the seller may fetch the item again or choose other
// pictures, and publishing refuses it until then; the seller is told at the
// item, once.
std::string item_pictures_notice(const ItemPictures& item, std::initializer_list<PictureGroup> others) {
  return item_being_worked() ? first_picture_trouble(item, others) : std::string();
}

// A fetch the stop cut off leaves the item short of that picture: as a page
// cut short by the stop, it is no item, and nothing is said of it.
bool item_pictures_stopped(const ItemPictures& item) { return item_being_worked() && item.stopped(); }

// The group's rebuilt list; what came of its pictures joins `pictures`.
std::string run_images(const IntakeSnapshot& snapshot, std::string& images, const std::string& folder,
                       int keep_whole, const std::string& group, ItemPictures& pictures) {
  if (snapshot.process_images) return snapshot.process_images(images, folder, keep_whole, group);
  ProcessedImages processed =
      process_image_group(images, folder, keep_whole, group, snapshot.settings.image_options);
  pictures.add(processed.pictures);
  return std::move(processed.list);
}

std::string show_store_result(ProductResult result, const std::string& cause, bool reserving) {
  // The reservation's texts end in a blank, as the seller has always seen them.
  switch (result) {
    case ProductResult::BadKey:
      return show_intake_message("数据库和商品编号数据错误");
    case ProductResult::CannotCreate:
      return show_intake_message(
          with_product_store_cause(reserving ? "创建数据库失败 " : "创建数据库失败", cause));
    case ProductResult::Failed:
      return show_intake_message(
          with_product_store_cause(reserving ? "打开数据库失败 " : "打开数据库失败", cause));
    default:
      return {};
  }
  return {};
}

}  // namespace

void set_category_services(CategoryServices services) { g_categories.set(std::move(services)); }

CategoryServices category_services() { return g_categories.get(); }

void set_intake_message_box(StoreMessageBox show) { g_message_box.set(std::move(show)); }

void set_intake_notice_box(StoreMessageBox show) { g_notice_box.set(std::move(show)); }

std::string make_collected_item(const std::vector<std::pair<int, std::string>>& values) {
  static const char* const kNames[] = {
      "商品网址",   "商品存在",   "商品标题",   "商品描述",   "商品货号",   "商品价格",   "商品原价",
      "商品颜色",   "商品尺码",   "商品skuMap", "商品属性",   "商品主图",   "商品SKU图",  "详情图类型",
      "商品详情图", "商品介绍图", "商品穿着图", "商品整体图", "商品细节图", "商品尺码图", "商品尺码说明",
      "商品尺码表", "商品市场价", "商品分类",   "有无区间价", "平台编号"};
  std::string record;
  static_assert(std::size(kNames) == kCollectedFieldCount);
  for (int k = 1; k <= kCollectedFieldCount; ++k) {
    std::string value = "0";
    for (const auto& [position, text] : values)
      if (position == k) value = text;
    if (k > 1) record += "*M*-*FG0*";
    record += std::string(kNames[k - 1]) + "*M*-*FG1*" + value;
  }
  return record;
}

std::string make_title_safe(std::string& title) {
  for (std::string_view c : {"\\", "/", ":", "?", "\"", "<", ">", "|", "*", "#", "（", "）", "(", ")", ","})
    title = replace_all(title, c, "");
  return title;
}

IntakeSnapshot take_intake_snapshot(const rt::Window& main_window) {
  IntakeSnapshot snapshot;
  snapshot.settings = store_settings();
  // One trip to the window thread: the category combo alone can hold hundreds of lines.
  rt::run_on_window_thread([&] {
    if (main_window.loaded()) snapshot.defaults = read_publish_defaults(main_window);
  });
  snapshot.spec_names = current_spec_names();
  snapshot.categories = category_services();
  snapshot.unix_ms = store_unix_ms();
  snapshot.program_folder = rt::program_folder();
  return snapshot;
}

IntakePlan plan_product_intake(int mode, const std::string& record, const TextArray& overrides,
                               const IntakeSnapshot& snapshot) {
  IntakePlan plan;
  plan.mode = mode;
  TextArray v = read_positions(record);
  if (v[kCollectedExists] != "1") {
    plan.failure = "商品信息为空或不存在";
    return plan;
  }
  const StoreSettings& s = snapshot.settings;
  const std::string platform = v[kCollectedPlatform];

  std::string title = v[kCollectedTitle];
  make_title_safe(title);
  // Keys and work items join their parts with "---", so none may survive in a
  // title; one pass over "-----" would leave one behind.
  while (title.find("---") != std::string::npos) title = replace_all(title, "---", "-");
  strip_crlf(title);

  plan.work_folder = make_work_folder(snapshot, title);
  if (v[kCollectedCarousel] == "0") v[kCollectedCarousel] = v[kCollectedMainImages];
  const auto process = [&](int position, const char* group, int keep_whole) {
    std::string& images = v[static_cast<std::size_t>(position)];
    images = run_images(snapshot, images, plan.work_folder, keep_whole, group, plan.pictures);
  };
  process(kCollectedMainImages, "主图", 0);
  process(kCollectedSkuImages, "SKU图", 1);
  if (platform == kMogujie) {
    process(kCollectedDetailImages, "详情图", 0);
    process(kCollectedCarousel, "商品整体图", 0);
    process(kCollectedWornImages, "商品细节图", 0);
    process(kCollectedWholeImages, "商品介绍图", 0);
    TextArray details;
    for (int position :
         {kCollectedDetailImages, kCollectedCarousel, kCollectedWornImages, kCollectedWholeImages})
      for (std::string& item : image_items(v[static_cast<std::size_t>(position)])) details.push_back(item);
    v[kCollectedDetailImages] = join_list_to_text(details, kImageListSeparator);
  } else {
    process(kCollectedDetailImages, "详情图", 0);
    process(kCollectedCarousel, "轮播图", 0);
  }

  TextArray main_images = image_items(v[kCollectedMainImages]);
  if (s.drop_first_main_image && main_images.size() > 1) main_images.erase(main_images.begin());
  const TextArray carousel = image_items(v[kCollectedCarousel]);
  if (s.first_carousel_as_main_image && carousel.size() > 1)
    main_images.insert(main_images.begin(), carousel[0]);
  v[kCollectedMainImages] = join_list_to_text(main_images, kImageListSeparator);

  plan.stopped = item_pictures_stopped(plan.pictures);
  if (plan.stopped) return plan;
  plan.failure = presale_days_refusal(snapshot.defaults);
  if (!plan.failure.empty()) return plan;
  // The pictures downloaded by themselves are judged once they came, below.
  if (mode != 2) {
    const SkuEntries skus = split_sku_map(v[kCollectedSkuMap]);
    const std::initializer_list<PictureGroup> others = {{"轮播图", &v[kCollectedCarousel]},
                                                        {"详情图", &v[kCollectedDetailImages]},
                                                        {"SKU图", &v[kCollectedSkuImages], &skus}};
    plan.failure = item_pictures_failure(plan.pictures, v[kCollectedMainImages], others, false);
    if (!plan.failure.empty()) return plan;
    plan.notice = item_pictures_notice(plan.pictures, others);
  }

  if (mode == 2) {
    plan.download_folder =
        child_folder(s.image_save_folder.empty() ? rt::join_path(snapshot.program_folder, "download")
                                                 : s.image_save_folder,
                     title);
    plan.main_images = v[kCollectedMainImages];
    plan.sku_images = v[kCollectedSkuImages];
    plan.detail_images = v[kCollectedDetailImages];
    plan.carousel_images = v[kCollectedCarousel];
    plan.sku_map = v[kCollectedSkuMap];
    plan.info_lines = {title, v[kCollectedSinglePrice], v[kCollectedGroupPrice]};
    return plan;
  }

  std::string description = v[kCollectedDescription];
  if (description == "0") description = title;
  if (description.find("【生产日期") != std::string::npos) {
    const std::string note =
        "【生产日期" + text_between(description, "【生产日期", "】", {}, {}, true) + "】";
    description = replace_all(description, note, "");
  }
  std::string item_code = v[kCollectedItemCode];
  normalize_cell_text(item_code, true);

  std::string map = v[kCollectedSkuMap];
  if (trim_blanks(map).empty()) map = default_sku_map(v[kCollectedMarketPrice]);
  SkuEntries entries = split_sku_map(map);
  // A map nothing rewrites keeps its text as the source wrote it.
  bool rewritten = false;
  const auto edit = [&](int part, const std::function<std::string(const TextArray&)>& value) {
    edit_sku_column(entries, part, value);
    rewritten = true;
  };
  const auto part_of = [](const TextArray& parts, int part) -> const std::string& {
    return parts[static_cast<std::size_t>(part - 1)];
  };

  std::string price_override, stock_override;
  if (!overrides.empty())
    apply_item_overrides(overrides, price_override, title, item_code, description, stock_override);

  std::string highest, lowest;
  TextArray column;
  if (is_positive_amount(parse_amount(price_override))) {
    edit(kSkuPartGroupPrice, [&](const TextArray&) { return price_override; });
    v[kCollectedGroupPrice] = price_override;
  } else {
    get_sku_column(entries, 0, kSkuPartGroupPrice, column);
    get_min_max(column, highest, lowest);
    if (highest == "0") {
      column.clear();
      get_sku_column(entries, 0, kSkuPartSinglePrice, column);
      get_min_max(column, highest, lowest);
    }
  }
  if (platform != kPinduoduo || s.markup_includes_pinduoduo) {
    edit(kSkuPartGroupPrice, [&](const TextArray& parts) {
      const std::string& own = part_of(parts, kSkuPartGroupPrice);
      // A SKU the source left unpriced sells at the item's highest price.
      const bool unpriced = own == "0" || trim_blanks(own).empty();
      return marked_up_price(unpriced && !trim_blanks(highest).empty() ? highest : own,
                             s.group_price_markup * kAmountScale, s.limit_price_markup);
    });
    edit(kSkuPartSinglePrice, [&](const TextArray& parts) {
      return marked_up_price(part_of(parts, kSkuPartGroupPrice), s.single_price_markup * kAmountScale, false);
    });
  }
  const PriceRange group_range = get_price_range(entries, kSkuPartGroupPrice);
  v[kCollectedGroupPrice] = group_range.price;
  v[kCollectedRangeFlag] = group_range.record_flag();
  v[kCollectedSinglePrice] = get_price_range(entries, kSkuPartSinglePrice).price;
  v[kCollectedMarketPrice] = marked_up_market_price(v[kCollectedGroupPrice], s.market_price_markup);

  const std::string stock = text_to_integer(stock_override) >= 1 ? stock_override
                            : s.keep_default_stock               ? std::to_string(s.default_stock)
                                                                 : std::string();
  if (!stock.empty()) edit(kSkuPartStock, [&](const TextArray&) { return stock; });
  column.clear();
  get_sku_column(entries, 0, kSkuPartStock, column);
  const std::string total_stock = sum_stock(column, s.default_stock).total;

  // A blank item code (" " after normalising) is no code to copy into the SKUs.
  if (s.item_code_as_sku_code && !trim_blanks(item_code).empty())
    edit(kSkuPartCode, [&](const TextArray&) { return item_code; });
  if (rewritten) map = join_sku_map(entries);

  const std::string category = category_value(snapshot, platform, v[kCollectedCategory], title);
  int count = 0;
  const std::string freight = get_combo_text(snapshot.defaults.freight_template, 0, count);

  std::string carousel_text = replace_all(replace_all(v[kCollectedCarousel], " ", ""), "　", "");
  if (carousel_text.empty() || carousel_text == "0") v[kCollectedCarousel] = v[kCollectedMainImages];

  v[kCollectedTitle] = title;
  v[kCollectedDescription] = description;
  v[kCollectedItemCode] = item_code;
  v[kCollectedSkuMap] = map;

  TextArray& f = plan.fields;
  f.assign(kProductFieldCount, std::string());
  const auto set = [&f](int field, std::string value) {
    f[static_cast<std::size_t>(field - 1)] = std::move(value);
  };
  set(kProductStatusField, publish_status_text(kUnpublishedStatus));
  set(kProductResultField, "未发布");
  // From the title to the market price an item's values stand in field order,
  // each one place before its field.
  static_assert(kCollectedTitle == kTitleField - 1 && kCollectedMarketPrice == kMarketPriceField - 1);
  for (int field = kTitleField; field <= kMarketPriceField; ++field)
    set(field, v[static_cast<std::size_t>(field - 1)]);
  set(kCategoryField, category);
  set(kSourceUrlField, v[kCollectedUrl]);
  set(kFreightTemplateField, freight);
  set(kSpec1ParentField, snapshot.spec_names.spec1_id);
  set(kSpec2ParentField, snapshot.spec_names.spec2_id);
  set(kSpec1NameField, snapshot.spec_names.spec1_name);
  set(kSpec2NameField, snapshot.spec_names.spec2_name);
  set(kGroupSizeField, "2");
  set(kGoodsTypeField, read_goods_type(snapshot.defaults));
  set(kPresaleField, read_presale_flag(snapshot.defaults));
  set(kShipmentTimeField, read_shipping_time(snapshot.defaults, snapshot.unix_ms / 1000));
  set(kSevenDayReturnField, read_seven_day_return(snapshot.defaults));
  set(kFakeCompensationField, read_fake_compensation(snapshot.defaults));
  set(kRangePriceFlagField, v[kCollectedRangeFlag]);
  set(kDataKindField, std::to_string(mode));
  set(kTotalStockField, total_stock);
  set(kProductSavedTimeField, std::to_string(snapshot.unix_ms));
  set(kSourceSkuMapField, map);
  set(kSourceMaxPriceField, highest);
  set(kSourceMinPriceField, lowest);
  return plan;
}

IntakeResult run_product_intake(const IntakePlan& plan, rt::ListView list) {
  if (plan.stopped) return {};
  if (!plan.failure.empty()) return {.failure = show_intake_message(plan.failure)};
  if (plan.mode == 2) {
    const std::string& folder = plan.download_folder;
    // A folder that cannot be made is named with why: the seller has to
    // clear it away before pictures can land there.
    const auto folder_failure = [](std::string_view what, const std::string& path) {
      return show_intake_message(
          rt::with_failure_cause("图片目录创建失败", rt::folder_make_failure(what, path)));
    };
    if (!ensure_directory(folder)) return {.failure = folder_failure("图片目录", folder)};
    const std::pair<const std::string*, const char*> groups[] = {{&plan.main_images, "主图"},
                                                                 {&plan.sku_images, "SKU图"},
                                                                 {&plan.detail_images, "详情图"},
                                                                 {&plan.carousel_images, "轮播图"}};
    ItemPictures pictures = plan.pictures;
    for (const auto& [images, name] : groups) {
      const std::string target = rt::join_path(folder, name);
      if (!ensure_directory(target)) return {.failure = folder_failure(std::string(name) + "目录", target)};
      pictures.add(local_store().download_images(image_items(*images), target + "/", true));
    }
    const std::string info = rt::join_path(folder, "商品信息.txt");
    std::string failure;
    for (std::size_t i = 0; i < plan.info_lines.size(); ++i) {
      if (write_text_file(info, plan.info_lines[i], i == 0)) continue;
      failure = rt::with_failure_cause("商品信息保存失败", rt::file_write_failure("商品信息", info));
      break;
    }
    if (item_pictures_stopped(pictures)) return {};
    const SkuEntries skus = split_sku_map(plan.sku_map);
    const std::string pictures_failure = item_pictures_failure(pictures, plan.main_images,
                                                               {{"轮播图", &plan.carousel_images},
                                                                {"详情图", &plan.detail_images},
                                                                {"SKU图", &plan.sku_images, &skus}},
                                                               true);
    if (!pictures_failure.empty()) failure += (failure.empty() ? "" : "\r\n") + pictures_failure;
    if (!failure.empty()) return {.failure = show_intake_message(failure)};
    return {};
  }

  const ProductReservation reserved = reserve_product(local_store());
  if (reserved.result != ProductResult::Done)
    return {.failure = show_store_result(reserved.result, reserved.cause, true)};
  const std::string& key = reserved.key;
  TextArray fields = plan.fields;
  fields[kProductNumberField - 1] = std::to_string(reserved.number);
  // Stored as the list shows them: trimmed, and an empty or "0" field as " ".
  ProductFieldValues values;
  values.reserve(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i)
    values.emplace_back(static_cast<int>(i + 1), normalize_cell_text(fields[i], true));
  const ProductWrite written = append_product(local_store(), key, values);
  if (written.result != ProductResult::Done)
    return {.failure = show_store_result(written.result, written.cause, false)};
  append_list_rows(list, {list_row_cells(fields, "未发布", key)});
  if (!plan.notice.empty()) {
    if (const StoreMessageBox show = g_notice_box.get()) {
      show(plan.notice);
    } else {
      show_store_message(plan.notice);
    }
  }
  return {.key = key, .notice = plan.notice};
}

IntakeResult add_product_record(int mode, const std::string& record, const TextArray& overrides) {
  const rt::Window window = main_list_window();
  const IntakeSnapshot snapshot = take_intake_snapshot(window);
  return run_product_intake(plan_product_intake(mode, record, overrides, snapshot), main_product_list());
}

}  // namespace lark
