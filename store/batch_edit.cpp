#include "store/batch_edit.h"

#include <algorithm>
#include <map>
#include <set>

#include "runtime/files.h"
#include "runtime/jobs.h"
#include "runtime/text.h"
#include "store/amount_formula.h"
#include "store/amounts.h"
#include "store/local_store.h"
#include "store/main_list.h"
#include "store/product_editor_logic.h"
#include "store/product_fields.h"
#include "store/product_record.h"
#include "store/publish_hold.h"
#include "store/sku_map.h"

namespace lark {
namespace {

constexpr std::string_view kBackupMark = "-【批量编辑前备份】";

// The fields a refreshed row shows, and the columns they go to.
const std::vector<int> kRowFields = {
    kTitleField, kDescriptionField, kItemNumberField, kGroupPriceField,      kSinglePriceField, kColoursField,
    kSizesField, kMarketPriceField, kCategoryField,   kFreightTemplateField, kTotalStockField};
// Read after the change beside the row's fields: what the change left for a publish run to find.
const std::vector<int> kReadAfter = [] {
  std::vector<int> fields = kRowFields;
  fields.insert(fields.end(), {kProductSavedTimeField, kProductStatusField, kProductResultField});
  return fields;
}();
const int kRowColumns[] = {kColumnTitle,       kColumnDescription, kColumnItemCode,  kColumnGroupPrice,
                           kColumnSinglePrice, kColumnColours,     kColumnSizes,     kColumnMarketPrice,
                           kColumnCategory,    kColumnFreight,     kColumnTotalStock};

bool ends_with_dat(std::string_view path) {
  if (path.size() < 4) return false;
  const std::string_view tail = path.substr(path.size() - 4);
  for (std::size_t i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(tail[i])) != ".dat"[i]) return false;
  return true;
}

// "商品“<title>”：<why>" of a work item "<row>---<file>---<number>---<title>".
std::string product_told(const TextArray& pieces, std::string_view why) {
  const std::string name = pieces.size() >= 4   ? pieces[3]
                           : pieces.size() >= 3 ? pieces[1] + std::string(kProductKeySeparator) + pieces[2]
                                                : std::string();
  return "商品“" + name + "”：" + std::string(why);
}

// A number rule on one product: the new field value, or why there is none;
// `kept` names SKUs that kept their value while the others changed.
struct BatchFormulaChange {
  std::string value, why, kept;
};

// The same formula as the editor's 批量设置 (store/amount_formula.h), so a
// seller gets one answer whichever window runs it.
BatchFormulaChange batch_formula_change(const BatchEditSettings& s, std::string_view current) {
  BatchFormulaChange change;
  const AmountFormula& formula = s.formula;
  if (s.market_price) {
    // A market price held as a range is priced from its high end, read as
    // publishing and the editor read it.
    std::string unused_flag;
    const std::string price = trim_blanks(split_price_range(std::string(current), 2, unused_flag));
    FormulaValueResult result = apply_amount_formula_to_value(formula, price, "市场价");
    change.value = std::move(result.value);
    change.why = std::move(result.refusal);
    return change;
  }
  SkuMapFormulaResult result =
      apply_amount_formula_to_map(formula, current, s.sku_part, s.from_group_price ? kSkuPartGroupPrice : 0);
  if (!result.refusal.empty()) {
    change.why = std::move(result.refusal);
  } else if (!result.changed && !result.kept_text.empty()) {
    change.why = std::move(result.kept_text);
  } else {
    change.value = std::move(result.map);
    change.kept = std::move(result.kept_text);
  }
  return change;
}

// The pairs of one product's change from its current values `before` (of
// the fields asked), in field order of the kind: (field, value). Empty:
// leave the product alone. `place`: the product's place among the chosen
// ones, from 0.
std::vector<std::pair<int, std::string>> batch_change(const BatchEditSettings& s, int field,
                                                      const AskedFields& before, std::int64_t place,
                                                      std::string& why, std::string& kept) {
  std::vector<std::pair<int, std::string>> out;
  const auto add = [&out](int f, std::string value) {
    normalize_cell_text(value, true);
    out.emplace_back(f, std::move(value));
  };
  if (s.mode == BatchMode::Switches) {
    for (const std::string& pair : s.switch_pairs) {
      const std::size_t cut = pair.find(kFieldPairSeparator);
      if (cut == std::string::npos) continue;
      out.emplace_back(static_cast<int>(text_to_int64(pair.substr(0, cut))),
                       pair.substr(cut + kFieldPairSeparator.size()));
    }
  } else {
    std::string current = before[field];
    if (s.market_price && s.from_group_price) {
      TextArray prices;
      get_sku_column(before[kSkuMapField], 0, kSkuPartGroupPrice, prices);
      std::string highest, lowest;
      get_min_max(prices, highest, lowest);
      current = highest;
    }
    std::string value;
    if (s.mode == BatchMode::Formula) {
      const BatchFormulaChange change = batch_formula_change(s, current);
      why = change.why;
      kept = change.kept;
      value = change.value;
    } else if (s.mode == BatchMode::ItemCode && s.counting) {
      // Counted by the product's place among the chosen ones (the files of a
      // batch are written in turn, not in the rows' order), and before the
      // write, so the first product already gets one step.
      value = s.letters + std::to_string(text_to_int64(s.digits) + (place + 1) * text_to_int64(s.step));
    } else {
      value = apply_batch_edit_to_value(s, current);
      if (value.empty())
        why = s.mode == BatchMode::OmitCharacters ? "省略后没有剩下文字" : "没有要修改的内容";
    }
    if (value.empty()) return {};
    add(field, value);
    // A value as it was is no edit: written, it would give the product a new
    // saved time, count it as changed and tell a publish run it was.
    if (out.back().second == before[field]) {
      why = "修改后与原来相同";
      return {};
    }
    if (s.mode == BatchMode::Formula && !s.market_price) {
      const PriceRange group_range = get_price_range(value, kSkuPartGroupPrice);
      add(kGroupPriceField, group_range.price);
      add(kSinglePriceField, get_price_range(value, kSkuPartSinglePrice).price);
      add(kRangePriceFlagField, group_range.record_flag());
      if (s.target == BatchTarget::Stock) {
        TextArray stocks;
        get_sku_column(value, 0, kSkuPartStock, stocks);
        add(kTotalStockField, sum_stock(stocks, s.default_stock).total);
      }
    }
  }
  if (out.empty()) {
    why = "没有勾选要复制的项目";
    return out;
  }
  // The new saved time always differs, so an editor holding the product
  // sees that it changed.
  out.emplace_back(kProductSavedTimeField, next_saved_time(before[kProductSavedTimeField]));
  return out;
}

}  // namespace

int batch_edit_field_number(BatchTarget target, BatchPrice price) {
  switch (target) {
    case BatchTarget::Title:
      return kTitleField;
    case BatchTarget::Description:
      return kDescriptionField;
    case BatchTarget::Price:
      return price == BatchPrice::Market ? kMarketPriceField : kSkuMapField;
    case BatchTarget::Stock:
      return kSkuMapField;
    case BatchTarget::ItemCode:
      return kItemNumberField;
    case BatchTarget::Subtitle:
      return kSubtitleField;
    case BatchTarget::None:
    case BatchTarget::Other:
      break;
  }
  return 0;
}

std::string apply_batch_edit_to_value(const BatchEditSettings& settings, std::string_view current) {
  switch (settings.mode) {
    case BatchMode::ReplaceAll:
    case BatchMode::ItemCode:
      return settings.replacement;
    case BatchMode::Affix:
      return settings.prefix + std::string(current) + settings.suffix;
    case BatchMode::FindReplace:
      return replace_all(current, settings.find, settings.replacement);
    case BatchMode::Formula:
      return batch_formula_change(settings, current).value;
    case BatchMode::OmitCharacters:
      return keep_or_omit_characters(current, false, settings.from_tail, settings.characters);
    case BatchMode::KeepCharacters:
      return keep_or_omit_characters(current, true, settings.from_tail, settings.characters);
    case BatchMode::None:
    case BatchMode::Switches:
      break;
  }
  return {};
}

int split_into_characters(std::string_view text, TextArray& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = rt::gb_char_length(text, i);
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') length = 2;
    out.emplace_back(text.substr(i, length));
    i += length;
  }
  return static_cast<int>(out.size());
}

void reverse_list(const TextArray& items, TextArray& out) { out.assign(items.rbegin(), items.rend()); }

std::string keep_or_omit_characters(std::string_view text, bool keep, bool from_tail, int n) {
  TextArray chars;
  split_into_characters(text, chars);
  if (from_tail) reverse_list(TextArray(chars), chars);
  const std::size_t cut = std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)), chars.size());
  TextArray kept = keep ? TextArray(chars.begin(), chars.begin() + static_cast<std::ptrdiff_t>(cut))
                        : TextArray(chars.begin() + static_cast<std::ptrdiff_t>(cut), chars.end());
  if (from_tail) reverse_list(TextArray(kept), kept);
  std::string out;
  for (const std::string& c : kept) out += c;
  return out;
}

std::string extract_chars_of_class(std::string_view text, int cls) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = rt::gb_char_length(text, i);
    if (length == 2) {
      const auto trail = static_cast<unsigned char>(text[i + 1]);
      if (byte >= 0xB0 && byte <= 0xF7 && trail >= 0xA1 && trail <= 0xFE && cls <= 1)
        out += text.substr(i, 2);
    } else if (length == 1) {
      const bool letter = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
      const bool digit = byte >= '0' && byte <= '9';
      if ((letter && (cls == 0 || cls == 2)) || (digit && (cls == 0 || cls == 3)))
        out += static_cast<char>(byte);
    }
    i += length;
  }
  return out;
}

std::string batch_edit_backup_path(std::string_view path, std::string_view extension) {
  const std::string_view base = ends_with_dat(path) ? path.substr(0, path.size() - 4) : path;
  return std::string(base) + std::string(kBackupMark) + std::string(extension);
}

void remove_interrupted_batch_edit_backups(std::string_view folder) {
  const std::string end = std::string(kBackupMark) + ".dat";
  remove_interrupted_backups(folder, [&](std::string_view made) {
    return made.size() > end.size() && made.substr(made.size() - end.size()) == end;
  });
}

TextArray batch_edit_files(const TextArray& items) {
  TextArray files;
  for (const std::string& item : items) {
    const TextArray pieces = split_text(item, kProductKeySeparator);
    if (pieces.size() >= 3) files.push_back(pieces[1]);
  }
  remove_duplicate_items(files);
  return files;
}

bool batch_edit_names(const TextArray& items, std::string_view key) {
  if (key.empty()) return false;
  return std::any_of(items.begin(), items.end(), [key](const std::string& item) {
    const TextArray pieces = split_text(item, kProductKeySeparator);
    return pieces.size() >= 3 && pieces[1] + std::string(kProductKeySeparator) + pieces[2] == key;
  });
}

std::vector<std::string> batch_edit_keys(const TextArray& items) {
  std::vector<std::string> keys;
  for (const std::string& item : items) {
    const TextArray pieces = split_text(item, kProductKeySeparator);
    if (pieces.size() >= 3) keys.push_back(pieces[1] + std::string(kProductKeySeparator) + pieces[2]);
  }
  remove_duplicate_items(keys);
  return keys;
}

std::string batch_edit_count_text(std::size_t products) {
  return "将修改 " + std::to_string(products) + " 个商品";
}

BatchEditDrift batch_edit_drift(const TextArray& items, const std::vector<std::string>& listed_keys,
                                const std::vector<std::string>& selected_keys) {
  const std::vector<std::string> keys = batch_edit_keys(items);
  const std::set<std::string, std::less<>> listed(listed_keys.begin(), listed_keys.end());
  const std::set<std::string, std::less<>> selected(selected_keys.begin(), selected_keys.end());
  const std::set<std::string, std::less<>> chosen(keys.begin(), keys.end());
  BatchEditDrift drift;
  drift.products = keys.size();
  for (const std::string& key : keys) {
    if (!listed.contains(key))
      ++drift.unlisted;
    else if (!selected.contains(key))
      ++drift.unselected;
  }
  drift.others = static_cast<std::size_t>(std::count_if(
      selected.begin(), selected.end(), [&](const std::string& key) { return !chosen.contains(key); }));
  return drift;
}

std::string batch_edit_drift_question(const BatchEditDrift& drift) {
  if (drift.unlisted == 0 && drift.unselected == 0 && drift.others == 0) return {};
  const std::string n = std::to_string(drift.products);
  std::string text = "本窗口打开时选中了 " + n + " 个商品";
  if (drift.unlisted > 0 || drift.unselected > 0) {
    text += "，其中 ";
    if (drift.unlisted > 0) text += std::to_string(drift.unlisted) + " 个已不在商品列表中";
    if (drift.unlisted > 0 && drift.unselected > 0) text += "，";
    if (drift.unselected > 0) text += std::to_string(drift.unselected) + " 个已不再选中";
  }
  if (drift.others > 0) text += "；现在选中的另外 " + std::to_string(drift.others) + " 个商品不会修改";
  return text + "。\r\n是否仍修改打开时选中的这 " + n + " 个商品？选“否”不修改任何商品。";
}

ProductCall backup_product_files(const TextArray& files, const std::function<void(int, int)>& progress) {
  const int m = static_cast<int>(files.size());
  for (int j = 1; j <= m; ++j) {
    if (progress) progress(j, m);
    const std::string& path = files[static_cast<std::size_t>(j - 1)];
    if (!rt::file_exists(path)) continue;
    const std::string backup = batch_edit_backup_path(path, ".dat");
    const std::size_t slash = backup.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : backup.substr(0, slash);
    const std::string name = slash == std::string::npos ? backup : backup.substr(slash + 1);
    // The product's file may sit among the seller's own files: only copies
    // of this very backup are ours.
    remove_interrupted_backups(folder, [&](std::string_view made) { return made == name; });
    if (ProductCall copied = backup_product_data_file(path, backup); copied.result != ProductResult::Done)
      return copied;
    const std::string companion =
        (ends_with_dat(path) ? path.substr(0, path.size() - 4) : path) + std::string(".EDT");
    const std::string companion_backup = batch_edit_backup_path(path, ".EDT");
    if (rt::file_exists(companion) && !rt::copy_file(companion, companion_backup, true))
      return {ProductResult::Failed, 0, backup_copy_failure_cause(companion, companion_backup)};
  }
  return {ProductResult::Done};
}

namespace {

// The pieces of the first item of each product: a product listed on several
// rows (imported again beside itself) and chosen on all of them is edited
// once, or a prefix or a formula would go on once a row. Its rows all show
// the result, found by key. Items that name no product stay, to be told.
std::vector<TextArray> batch_edit_items_a_product(const TextArray& items) {
  std::set<std::string, std::less<>> seen;
  std::vector<TextArray> once;
  once.reserve(items.size());
  for (const std::string& item : items) {
    TextArray pieces = split_text(item, kProductKeySeparator);
    if (pieces.size() >= 3 && !seen.insert(pieces[1] + std::string(kProductKeySeparator) + pieces[2]).second)
      continue;
    once.push_back(std::move(pieces));
  }
  return once;
}

}  // namespace

BatchEditSummary run_batch_edit_items(const BatchEditSettings& settings, const TextArray& chosen,
                                      rt::ListView list, const BatchEditCallbacks& callbacks) {
  std::vector<TextArray> items = batch_edit_items_a_product(chosen);
  BatchEditSummary summary;
  const int field = batch_edit_field_number(settings.target, settings.price);
  // Made whole at once: growing it a field at a time trips a false bounds
  // warning of the optimiser.
  const bool own_field = settings.mode != BatchMode::Switches;
  const bool group_prices = settings.market_price && settings.from_group_price;
  const std::vector<int> before =
      own_field ? (group_prices ? std::vector<int>{field, kSkuMapField, kProductSavedTimeField}
                                : std::vector<int>{field, kProductSavedTimeField})
                : (group_prices ? std::vector<int>{kSkuMapField, kProductSavedTimeField}
                                : std::vector<int>{kProductSavedTimeField});
  StoreCallRun run;
  rt::JobTally failures;
  const int n = static_cast<int>(items.size());
  if (callbacks.progress) callbacks.progress(0, n);
  // Products of earlier batches: a counted item code goes by the product's
  // place among the chosen ones.
  std::int64_t counted = 0;
  for (int first = 0; first < n && !summary.disk_full; first += static_cast<int>(kProductBatchSize)) {
    if (callbacks.stop && callbacks.stop()) {
      summary.stopped = true;
      break;
    }
    const int end = std::min(n, first + static_cast<int>(kProductBatchSize));
    std::vector<TextArray> pieces_of;
    std::vector<std::string> keys;
    for (int i = first; i < end; ++i) {
      TextArray& pieces = items[static_cast<std::size_t>(i)];
      if (pieces.size() < 3) {
        ++summary.skipped;
        summary.unchanged.push_back(product_told(pieces, "选择的商品无法识别"));
        continue;
      }
      keys.push_back(pieces[1] + std::string(kProductKeySeparator) + pieces[2]);
      pieces_of.push_back(std::move(pieces));
    }
    // The batch is one transaction: a kill loses at most it, and the
    // progress the seller last saw is what the files hold.
    std::vector<std::string> whys(keys.size()), kepts(keys.size());
    std::vector<std::vector<std::string>> afters;
    const std::vector<ProductCall> results = change_product_records(
        keys, before,
        [&](std::size_t at, const std::vector<std::string>& values) {
          return batch_change(settings, field, AskedFields(before, values),
                              counted + static_cast<std::int64_t>(at), whys[at], kepts[at]);
        },
        kReadAfter, &afters);
    counted += static_cast<std::int64_t>(keys.size());
    std::vector<std::string> edited;
    std::vector<TextArray> row_pairs;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const TextArray& pieces = pieces_of[k];
      const std::string& key = keys[k];
      const ProductCall& result = results[k];
      const auto leave = [&summary, &pieces](std::string_view why) {
        ++summary.skipped;
        summary.unchanged.push_back(product_told(pieces, why));
      };
      if (result.result == ProductResult::Unchanged) {
        leave(whys[k]);
        continue;
      }
      if (result.result == ProductResult::Damaged) {
        leave("商品数据文件已损坏");
        continue;
      }
      if (result.result != ProductResult::Done) {
        // A product that cannot be read is left and told with the run's account.
        if (settings.mode != BatchMode::Switches && result.result == ProductResult::NotFound) {
          leave("商品不存在");
          continue;
        }
        ++summary.failed;
        // Every product after it would fail the same way: said once, and the
        // run ends after this batch, whose other files' products are written
        // and are counted and listed.
        const std::int64_t free = rt::free_disk_space(pieces[1]);
        summary.disk_full = summary.disk_full || (result.result == ProductResult::Failed && free >= 0 &&
                                                  free < rt::kDiskFullBytes);
        const std::string text = summary.disk_full ? "磁盘空间不足，批量编辑已停止：" + pieces[1]
                                                   : product_write_failure_text(result);
        failures.fail(text);
        if (callbacks.message && !text.empty() && run.first_telling(text)) callbacks.message(text);
        continue;
      }
      ++summary.edited;
      summary.edited_keys.push_back(key);
      if (!kepts[k].empty()) summary.kept.push_back(product_told(pieces, kepts[k]));
      const std::vector<std::string>& after = afters[k];
      // The seller's own change, as a 保存 is: a publish run that read the
      // product before it tells it so, and sends nothing it read.
      if (after.size() == kReadAfter.size()) {
        const AskedFields read(kReadAfter, after);
        const std::string saved = read[kProductSavedTimeField];
        const std::string status = read[kProductStatusField];
        const std::string result_text = read[kProductResultField];
        if (!product_held(status, result_text))
          note_changed_here(ChangeHere::Saved, key, saved, status, result_text);
      }
      TextArray pairs;
      for (std::size_t f = 0; f < kRowFields.size() && f < after.size(); ++f) {
        std::string value = after[f];
        if (kRowFields[f] == kColoursField || kRowFields[f] == kSizesField)
          value = replace_all(value, kSkuEntrySeparator, ",");
        pairs.push_back(make_field_pair(kRowColumns[f], value));
      }
      edited.push_back(key);
      row_pairs.push_back(std::move(pairs));
    }
    // The list follows once a batch, its rows found by key: rows may have
    // moved since the selection was made.
    write_rows_with_keys(list, edited, row_pairs);
    if (callbacks.progress) callbacks.progress(end, n);
  }
  summary.unreached = std::max(0, n - summary.edited - summary.skipped - summary.failed);
  std::string done = "商品 " + std::to_string(n) + " 个：已修改 " + std::to_string(summary.edited);
  if (!summary.kept.empty())
    done += "（部分SKU保持原值 " + std::to_string(summary.kept.size()) + "，首个：" + summary.kept[0] + "）";
  done += "，未修改 " + std::to_string(summary.skipped);
  if (!summary.unchanged.empty()) done += "（首个原因：" + summary.unchanged[0] + "）";
  rt::job_log_outcome(failures.text(done));
  return summary;
}

std::string batch_edit_report_text(const BatchEditSummary& summary) {
  if (summary.unchanged.empty() && summary.kept.empty()) return {};
  // A long run's account stays readable: each list shows its first lines
  // and counts the rest, so a long list never crowds out the one after it.
  constexpr std::size_t kMostLines = 10;
  std::string text = "已修改 " + std::to_string(summary.edited) + " 个商品";
  const auto list = [&](const std::vector<std::string>& told) {
    for (std::size_t i = 0; i < told.size() && i < kMostLines; ++i) text += "\r\n" + told[i];
    if (told.size() > kMostLines)
      text += "\r\n……还有 " + std::to_string(told.size() - kMostLines) + " 个商品未列出";
  };
  // Products a write failed on or the run never reached are left too: the
  // count takes them in, so it never reads as every other product changed.
  const bool ended_early = summary.stopped || summary.disk_full;
  const bool clean = summary.failed == 0 && summary.unreached == 0 && !ended_early;
  if (!clean) {
    std::string why = summary.failed > 0 ? "写入失败 " + std::to_string(summary.failed) + " 个" : "";
    if (ended_early) why += std::string(why.empty() ? "" : "；") + "批量编辑已停止";
    if (summary.unreached > 0)
      why += std::string(why.empty() ? "" : "，") + "未处理 " + std::to_string(summary.unreached) + " 个";
    const int left = summary.skipped + summary.failed + summary.unreached;
    if (left > 0) text += "，未修改 " + std::to_string(left) + " 个";
    text += "（" + why + "）";
  }
  if (!summary.unchanged.empty()) {
    if (clean)
      text += "，未修改 " + std::to_string(summary.skipped) + " 个：";
    else
      text += summary.failed + summary.unreached > 0 ? "，其余 " + std::to_string(summary.skipped) + " 个："
                                                     : "：";
    list(summary.unchanged);
  }
  // The SKUs kept belong to products that were changed: said so, they never
  // read as more products left as they were.
  if (!summary.kept.empty()) {
    text += summary.unchanged.empty() && clean ? "，其中 " : "\r\n已修改的商品中 ";
    text += std::to_string(summary.kept.size()) + " 个有SKU保持原值：";
    list(summary.kept);
  }
  return text;
}

}  // namespace lark
