/*
 * Builds, reads and tests the 发布结果 texts and 发布状态 values that keep a product held, and keeps note
 * of this program's own saves and deletions. mark_text and read_goods_request_mark mirror each
 * other: a mark is kGoodsRequestOnItsWay, optionally followed by a bracketed, separator-joined
 * list of owner, send time and copied note. shown_product_result and copied_product_result parse a
 * mark, change one part and rebuild it. g_changes is a guarded map keyed by product key:
 * note_changed_here replaces the key's entry, and changed_here finds it only while the saved time,
 * status and result all still match.
 */
#include "store/publish_hold.h"

#include <map>

#include "runtime/guarded.h"
#include "store/local_store.h"
#include "store/product_record.h"

namespace lark {

namespace {

// The mark's tail: "（发出程序：<owner>，发出时间：<time>[，来自导入的副本]）".
constexpr std::string_view kMarkOpen = "（";
constexpr std::string_view kMarkClose = "）";
constexpr std::string_view kMarkSeparator = "，";
constexpr std::string_view kOwnerName = "发出程序：";
constexpr std::string_view kTimeName = "发出时间：";
constexpr std::string_view kCopiedNote = "来自导入的副本";

std::string mark_text(const GoodsRequestMarkInfo& info) {
  std::string parts;
  // Empty values add no part, and the separator goes only between parts; e.g. owner "h/1", no
  // time, copied gives the mark followed by "（发出程序：h/1，来自导入的副本）".
  const auto add = [&parts](std::string_view name, std::string_view value) {
    if (value.empty()) return;
    if (!parts.empty()) parts += kMarkSeparator;
    parts.append(name).append(value);
  };
  add(kOwnerName, info.owner);
  add(kTimeName, info.sent_at);
  if (info.copied) add({}, kCopiedNote);
  std::string text(kGoodsRequestOnItsWay);
  // With no parts the bare text is returned, as the oldest marks were written.
  if (!parts.empty()) text.append(kMarkOpen).append(parts).append(kMarkClose);
  return text;
}

// A 发布结果 that leaves its product held, whatever the status beside it.
bool held_result(std::string_view result) {
  // How older versions wrote the same cases.
  constexpr std::string_view kOlderNoAnswer = "平台无应答（网络错误或超时），错误代码：0";
  constexpr std::string_view kOlderUnreadable = "平台应答无法识别，错误代码：0";
  // Held when the text ends with the check-shop words, is a goods-request mark, or is exactly one
  // of the two older texts.
  return result.ends_with(kCheckShopMark) || is_goods_request_mark(result) || result == kOlderNoAnswer ||
         result == kOlderUnreadable;
}

// The change this program last made to a key, with the three fields it left behind.
struct OwnChange {
  ChangeHere what = ChangeHere::None;
  std::string saved_time, status, result;
};
// By product key: the last one.
rt::Guarded<std::map<std::string, OwnChange, std::less<>>> g_changes;

}  // namespace

void note_changed_here(ChangeHere what, std::string_view key, std::string_view saved_time,
                       std::string_view status, std::string_view result) {
  g_changes.with([&](auto& changes) {
    // A later note for the same key replaces the earlier one.
    changes[std::string(key)] = {what, std::string(saved_time), std::string(status), std::string(result)};
  });
}

ChangeHere changed_here(std::string_view key, std::string_view saved_time, std::string_view status,
                        std::string_view result) {
  // An empty saved time never matches, even against a note made with one.
  if (saved_time.empty()) return ChangeHere::None;
  return g_changes.with([&](const auto& changes) {
    const auto found = changes.find(key);
    if (found == changes.end()) return ChangeHere::None;
    const OwnChange& change = found->second;
    // Any of the three fields changed since the note means another writer came after it.
    return change.saved_time == saved_time && change.status == status && change.result == result
               ? change.what
               : ChangeHere::None;
  });
}

std::string goods_request_mark(std::string_view owner, std::string_view sent_at) {
  // A new mark is never copied.
  return mark_text({.mark = true, .owner = std::string(owner), .sent_at = std::string(sent_at)});
}

bool is_goods_request_mark(std::string_view result) { return result.starts_with(kGoodsRequestOnItsWay); }

GoodsRequestMarkInfo read_goods_request_mark(std::string_view result) {
  GoodsRequestMarkInfo info;
  info.mark = is_goods_request_mark(result);
  if (!info.mark) return info;
  std::string_view rest = result.substr(kGoodsRequestOnItsWay.size());
  // An unbracketed mark, like the oldest ones, reads as a mark with no owner or time.
  if (!rest.starts_with(kMarkOpen) || !rest.ends_with(kMarkClose)) return info;
  rest = rest.substr(kMarkOpen.size(), rest.size() - kMarkOpen.size() - kMarkClose.size());
  while (!rest.empty()) {
    // With no separator left, end is npos and the whole rest is the last part.
    const std::size_t end = rest.find(kMarkSeparator);
    const std::string_view part = rest.substr(0, end);
    // Parts that match no known name are ignored, so an owner must not contain the separator.
    if (part.starts_with(kOwnerName))
      info.owner = part.substr(kOwnerName.size());
    else if (part.starts_with(kTimeName))
      info.sent_at = part.substr(kTimeName.size());
    else if (part == kCopiedNote)
      info.copied = true;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + kMarkSeparator.size());
  }
  return info;
}

std::string goods_request_mark_owner(std::string_view result) {
  return read_goods_request_mark(result).owner;
}

std::string shown_product_result(std::string_view result) {
  GoodsRequestMarkInfo info = read_goods_request_mark(result);
  if (!info.mark) return std::string(result);
  // Only the owner is dropped; the time and the copied note stay in the shown text.
  info.owner.clear();
  return mark_text(info);
}

std::string copied_product_result(std::string_view result) {
  GoodsRequestMarkInfo info = read_goods_request_mark(result);
  // A non-mark or a mark with no owner comes back unchanged.
  if (!info.mark || info.owner.empty()) return std::string(result);
  info.copied = true;
  return mark_text(info);
}

bool product_held(std::string_view status, std::string_view result) {
  const long long state = text_to_int64(status);
  // Held is either the held status itself, or the publish-failed status beside a held text, as
  // older files wrote it.
  return state == kHeldStatus || (state == kPublishFailedStatus && held_result(result));
}

bool product_held(const std::vector<std::string>& fields) {
  // A record too short to have the result field is not held.
  if (fields.size() < static_cast<std::size_t>(kProductResultField)) return false;
  return product_held(fields[kProductStatusField - 1], fields[kProductResultField - 1]);
}

bool deleted_while_held(const std::vector<std::string>& fields) {
  if (fields.size() < static_cast<std::size_t>(kProductResultField)) return false;
  // Deletion keeps 发布结果, so the held text is still there under the deleted status.
  return text_to_int64(fields[kProductStatusField - 1]) == kDeletedStatus &&
         held_result(fields[kProductResultField - 1]);
}

}  // namespace lark
