#include "publish/publish_one_product.h"

#include <map>
#include <optional>
#include <vector>

#include "foundation/codings.h"
#include "foundation/misc_helpers.h"
#include "foundation/time_and_files.h"
#include "images/image_pipeline.h"
#include "platform/router_api.h"
#include "publish/goods_image_upload.h"
#include "publish/goods_properties.h"
#include "publish/goods_request.h"
#include "publish/publish_result_text.h"
#include "publish/source_relation.h"
#include "publish/spec_ids.h"
#include "runtime/jobs.h"
#include "store/amounts.h"
#include "store/product_editor_logic.h"
#include "store/product_fields.h"
#include "store/sku_map.h"
#include "store/sku_names.h"

namespace lark {
namespace {

constexpr std::string_view kTooFrequent = "调用过于频繁";
constexpr std::string_view kPreSaleShipmentLimit = "172800";
constexpr int kRelationAttempts = 3;
constexpr int kRelationPauseUs = 100000;
constexpr std::string_view kMarkNotStored = "商品数据无法写入，发布请求未发出";

std::string part(const TextArray& parts, std::size_t index) {
  return index < parts.size() ? parts[index] : std::string();
}

// One entry of the SKU map, its parts by name. Older entries have eight parts
// and count as on sale.
struct SkuEntryParts {
  std::string colour;
  std::string size;   // "0" for none
  std::string image;  // "0" for none
  std::string group_price;
  std::string single_price;
  std::string stock;
  std::string code;
  std::string on_sale;
  std::size_t count = 0;

  explicit SkuEntryParts(std::string_view entry) {
    const TextArray parts = split_text(entry, kSkuPartSeparator);
    count = parts.size();
    colour = part(parts, kSkuPartSpec1 - 1);
    size = part(parts, kSkuPartSpec2 - 1);
    image = part(parts, kSkuPartImage - 1);
    group_price = part(parts, kSkuPartGroupPrice - 1);
    single_price = part(parts, kSkuPartSinglePrice - 1);
    stock = part(parts, kSkuPartStock - 1);
    code = part(parts, kSkuPartCode - 1);
    on_sale = count >= static_cast<std::size_t>(kSkuPartOnSale) ? parts[kSkuPartOnSale - 1] : "1";
  }
};

// Amounts go to the platform in whole cents, rounded half away from zero.
std::int64_t cents_of(std::string_view amount) { return round_amount_to_cents(parse_amount(amount)); }

// The relation's prices: the integer part of the amount in cents, worked out exactly.
std::string whole_cents_text(std::string_view amount) {
  return std::to_string(parse_amount(amount) / (kAmountScale / 100));
}

TextArray url_list(std::string_view uploaded) {
  TextArray urls;
  for (std::string& url : split_text(uploaded, ","))
    if (!url.empty()) urls.push_back(std::move(url));
  return urls;
}

std::int64_t now_seconds(const PublishSnapshot& snapshot) {
  return snapshot.now ? *snapshot.now : text_to_integer(unix_time_text(true));
}

// "YYYY-MM-DD" of a Unix time, the production date's form.
std::string local_date_text(std::int64_t unix_seconds) {
  return time_to_text(unix_time_to_datetime(unix_seconds), 1, 1);
}

// Step state shared by the stages of one product.
struct ProductRun {
  TextArray& fields;
  const PublishSnapshot& snapshot;
  PublishJob job;
  PreparedProduct prepared;
  GoodsRequest request;
  TextArray thumbnail_source;  // the padded carousel, also the picture of SKUs without their own
};

// Category, freight template, goods type and the pictures of the goods.
std::optional<PublishOutcome> build_goods_part(ProductRun& run) {
  TextArray& fields = run.fields;
  GoodsRequest& r = run.request;

  const std::string goods_type_field = product_field(fields, kGoodsTypeField);
  const TextArray goods_type =
      goods_type_field == "1" ? TextArray{"1", "0", "0", "0", "0"} : split_text(goods_type_field, "|");
  r.goods_type = part(goods_type, 0);
  const std::string country = trim_blanks(part(goods_type, 2));
  r.country_id = country.empty() ? "0" : country;
  const std::string warehouse = trim_blanks(part(goods_type, 3));
  r.warehouse = warehouse == "0" ? "" : warehouse;

  const TextArray category = split_text(product_field(fields, kCategoryField), "|");
  if (category.size() == 4) r.cat_id = category[2];

  const TextArray freight = split_text(product_field(fields, kFreightTemplateField), "|");
  if (freight.size() >= 2) r.cost_template_id = freight[1];
  if (r.cost_template_id.empty()) return publish_refused("运费模板不能为空，请选择");
  // A food's shelf life goes to the platform as typed: one that does not read
  // stops the product before any picture goes up, never sent as a year.
  const std::string category_line = product_field(fields, kCategoryField);
  const bool food = is_food_category(category_line, run.snapshot.production_date_categories);
  const ProductionDates dates = compute_production_dates(run.snapshot.production_dates, run.snapshot.now);
  if (food && !dates.refusal.empty()) return publish_refused(dates.refusal);

  TextArray main_images = split_text(product_field(fields, kMainImagesField), kListItemSeparator);
  TextArray carousel = split_text(product_field(fields, kCarouselImagesField), kListItemSeparator);
  TextArray details = split_text(product_field(fields, kDetailImagesField), kListItemSeparator);
  const UnifiedDetailImages& unified = run.snapshot.unified_detail_images;
  if (unified.enabled == 1 && !unified.images.empty()) {
    TextArray chosen = split_text(unified.images, kListItemSeparator);
    if (unified.position == 0) std::swap(chosen, details);
    details.insert(details.end(), chosen.begin(), chosen.end());
  }
  if (main_images.empty()) return publish_refused("无主图");

  pad_image_list(carousel, 1, main_images);
  pad_image_list(details, 3, main_images);
  run.thumbnail_source = carousel;

  KindUpload up = upload_images_of_kind(run.job, main_images, "主图", {.none_text = "错误2：无主图"});
  if (up.ended) return up.ended;
  r.image_url = std::move(up.urls);
  up = upload_images_of_kind(run.job, carousel, "轮播图", {.none_text = "无轮播图"});
  if (up.ended) return up.ended;
  r.carousel_gallery = url_list(up.urls);
  up = upload_images_of_kind(run.job, run.thumbnail_source, "缩略图200");
  if (up.ended) return up.ended;
  r.thumb_url = std::move(up.urls);
  up = upload_images_of_kind(run.job, run.thumbnail_source, "缩略图400");
  if (up.ended) return up.ended;
  r.hd_thumb_url = std::move(up.urls);

  // The texts were cleaned by the checks; the JSON writer quotes them once.
  std::string title = run.prepared.title;
  r.goods_name = clean_sign_text(tidy_goods_text(title));
  std::string description = run.prepared.description;
  r.goods_desc = clean_sign_text(tidy_goods_text(description));
  r.market_price = cents_of(run.prepared.market_price);
  r.out_goods_id = clean_sign_text(run.prepared.item_number);
  r.is_refundable = run.prepared.seven_day_return;
  r.is_folt = run.prepared.fake_compensation;

  const std::string shipment = product_field(fields, kShipmentTimeField);
  if (text_to_integer(shipment) > now_seconds(run.snapshot)) {
    r.is_pre_sale = "true";
    r.pre_sale_time = shipment;
    r.shipment_limit_second = kPreSaleShipmentLimit;
  } else {
    r.is_pre_sale = "false";
    r.pre_sale_time.clear();
    r.shipment_limit_second = shipment;
  }

  std::string food_items;
  if (food) {
    food_items = build_food_properties(r.cat_id, local_date_text(dates.start), dates.shelf_life_text);
  }
  std::string book_item;
  if (category_line.find("书籍杂志-") != std::string::npos ||
      category_line.find("儿童学习") != std::string::npos) {
    const std::string attributes = product_field(fields, kAttributesField);
    std::string isbn;
    const std::size_t at = attributes.find("ISBN编号:");
    if (at != std::string::npos) {
      const std::size_t from = at + std::string_view("ISBN编号:").size();
      isbn = attributes.substr(from, attributes.find(kListItemSeparator, from) - from);
    }
    if (isbn.empty()) isbn = "9" + random_text(4) + random_text(4) + random_text(4);
    book_item = build_isbn_property(r.cat_id, replace_all(isbn, "-", ""));
  }
  // Book and food items side by side are two items of one array.
  r.goods_properties = book_item;
  if (!book_item.empty() && !food_items.empty()) r.goods_properties += ",";
  r.goods_properties += food_items;
  r.second_hand = run.snapshot.second_hand ? "true" : "false";

  up = upload_images_of_kind(run.job, details, "详情图", {.none_text = "无详情图"});
  if (up.ended) return up.ended;
  r.detail_gallery = url_list(up.urls);
  return std::nullopt;
}

// Spec ids asked for once per name and product; a refused name is asked again
// by the next SKU that carries it.
class SpecIdCache {
 public:
  SpecIdCache(const PublishJob& job, std::string parent) : job_(job), parent_(std::move(parent)) {}

  std::string id_of(const std::string& name) {
    if (const auto found = ids_.find(name); found != ids_.end()) return found->second;
    std::string fitted = name;
    fit_text(fitted, 1, 18, false, false);
    const SpecIdAnswer answer = get_spec_id(parent_, fitted);
    if (answer.code == kSpecIdSuccess) {
      ids_.emplace(name, answer.id);
    } else {
      job_.log_line(log_time_prefix() + " " + answer.message);
    }
    return answer.id;
  }

 private:
  const PublishJob& job_;
  std::string parent_;
  std::map<std::string, std::string> ids_;
};

bool names_no_size(const std::string& size) {
  const std::string trimmed = trim_blanks(size);
  return trimmed.empty() || trimmed == "0" || trimmed == "默认";
}

// The SKU list of the map the checks completed: one picture per colour (or
// per SKU) and spec ids.
std::optional<PublishOutcome> build_sku_part(ProductRun& run) {
  const TextArray entries = split_text(run.prepared.sku_map, kSkuEntrySeparator);

  SpecIdCache colour_ids(run.job, product_field(run.fields, kSpec1ParentField));
  SpecIdCache size_ids(run.job, product_field(run.fields, kSpec2ParentField));
  std::map<std::string, std::string> colour_pictures;  // colour -> URL of its first upload
  const std::string count = std::to_string(entries.size());
  std::vector<GoodsSku>& skus = run.request.skus;
  skus.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (rt::job_stop_requested()) return publish_stopped();
    const SkuEntryParts entry(entries[i]);
    const std::string label = std::to_string(i + 1) + "/" + count;

    std::string url;
    const auto known = colour_pictures.find(entry.colour);
    if (known == colour_pictures.end() || run.snapshot.one_picture_per_sku) {
      TextArray pictures = entry.image == "0" ? run.thumbnail_source : TextArray{entry.image};
      // A SKU goes out with its picture or the product does not go out.
      const std::string name = sku_picture_name(entry.colour, entry.size);
      KindUpload up = upload_images_of_kind(run.job, pictures, "SKU图",
                                            {.label = label, .name = name, .none_text = "无SKU图"});
      if (up.ended) return up.ended;
      url = std::move(up.urls);
      colour_pictures.emplace(entry.colour, url);
    } else {
      url = known->second;
      run.job.log_line(log_time_prefix() + " 正在上传SKU图" + label);
    }

    GoodsSku sku;
    if (entry.size == "0" || run.snapshot.single_spec) {
      // One spec: the size, when it names one, joins the colour in a single name.
      const std::string name = names_no_size(entry.size) ? entry.colour : entry.colour + " " + entry.size;
      sku.colour_spec_id = colour_ids.id_of(name);
    } else {
      sku.colour_spec_id = colour_ids.id_of(entry.colour);
      sku.size_spec_id = size_ids.id_of(entry.size);
    }
    sku.quantity = text_to_integer(entry.stock);
    sku.thumb_url = url_decode(url, true);
    sku.multi_price = cents_of(entry.group_price);
    sku.price = cents_of(entry.single_price);
    sku.out_sku_sn = entry.code;
    sku.is_onsale = text_to_integer(entry.on_sale);
    skus.push_back(std::move(sku));
  }
  return std::nullopt;
}

// Tells the platform where the goods came from; best effort, never part of the result.
void send_source_relation(const ProductRun& run, const std::string& goods_id) {
  const std::string url = trim_blanks(product_field(run.fields, kSourceUrlField));
  if (url.empty()) return;
  int found = 0;
  const std::string item_id = source_item_id(url, found);
  // Every value goes percent-encoded once, so "&" or "%" in an address stays inside its value.
  const std::string params = "goods_id=" + goods_id + "&out_goods_id=" + (found ? item_id : "0") +
                             "&out_detail_url=" + (found ? std::string("0") : url_encode(url, true, true)) +
                             "&out_low_goods_price=" + whole_cents_text(run.prepared.source_min_price) +
                             "&out_high_goods_price=" + whole_cents_text(run.prepared.source_max_price) +
                             "&source_type=" + source_type_of_url(url) + "&postage=0";
  for (int attempt = 0; attempt < kRelationAttempts; ++attempt) {
    if (rt::job_stop_requested()) return;
    if (call_open_api("pdd.goods.relation.set", params, true).text.find("true") != std::string::npos) return;
    if (attempt + 1 < kRelationAttempts) delay_us(kRelationPauseUs);
  }
}

PublishOutcome send_goods_request(ProductRun& run) {
  const bool auto_submit = run.snapshot.auto_submit;
  // The last chance to stop with nothing sent: past here the goods request
  // runs whole.
  if (rt::job_stop_requested()) return publish_stopped();
  if (run.job.mark_goods_request) {
    GoodsRequestMarking marking = run.job.mark_goods_request();
    switch (marking.mark) {
      case GoodsRequestMark::Marked:
        break;
      case GoodsRequestMark::Held:
        return PublishOutcome{kHeldStatus, std::move(marking.shown), false, ""};
      case GoodsRequestMark::Changed:
        return PublishOutcome{kUnpublishedStatus, std::move(marking.shown), false, ""};
      case GoodsRequestMark::Failed:
        // The store's cause names the file and any program whose write the wait gave up on.
        return publish_refused(marking.cause.empty()
                                   ? std::string(kMarkNotStored)
                                   : std::string(kMarkNotStored) + "（" + marking.cause + "）");
    }
  }
  CallAnswer answer;
  {
    // Once sent, the goods may exist whatever the stop says: the answer with
    // their id must be read, or the next run publishes them twice. Resends on
    // "too often" still end on stop, between tries.
    rt::WholeTransfersScope whole;
    answer = call_router_api_signed(goods_send_method(auto_submit), goods_request_members(run.request), true);
  }
  const GoodsSendReply reply = read_goods_send_reply(answer, auto_submit);
  // Only a refusal to take the request at all leaves the product as it was;
  // a request that went out and got no usable answer is recorded below as an
  // unknown outcome, stop or no stop, so no later run sends it again.
  if (!reply.succeeded() && rt::job_stop_requested() && answer.text.find(kTooFrequent) != std::string::npos) {
    if (run.job.unmark_goods_request) run.job.unmark_goods_request();
    return publish_stopped();
  }

  PublishOutcome outcome;
  outcome.record_flag = true;
  outcome.goods_id = reply.goods_id;
  if (!reply.succeeded()) {
    outcome.status = reply.outcome_unknown() ? kHeldStatus : kPublishFailedStatus;
    outcome.result_text = publish_failure_text(reply);
    return outcome;
  }
  send_source_relation(run, reply.goods_id);
  outcome.status = kPublishedStatus;
  outcome.result_text =
      publish_success_text(auto_submit, reply.goods_id, run.snapshot.shop_id, reply.commit_id);
  return outcome;
}

}  // namespace

PublishOutcome publish_one_product(TextArray& fields, const PublishSnapshot& snapshot,
                                   const PublishJob& job) {
  ProductRun run{fields, snapshot, job, prepare_publish_product(fields, snapshot), {}, {}};
  if (run.prepared.outcome) return *run.prepared.outcome;
  run.job.fast_upload = job.fast_upload || snapshot.fast_upload;

  // The product's pictures that are still network locations come within one
  // item's time between them, as at collect; a dripping host holds the
  // product no longer, and the row says why it was not sent.
  const ItemPictureScope pictures(item_deadline_from_now(), true);
  std::optional<PublishOutcome> outcome = build_goods_part(run);
  if (!outcome) outcome = build_sku_part(run);
  if (outcome) return *outcome;
  return send_goods_request(run);
}

}  // namespace lark
