#include "shell/version_check.h"

#include <algorithm>
#include <cctype>

#include "foundation/http_requests.h"
#include "foundation/misc_helpers.h"
#include "foundation/text_helpers.h"
#include "foundation/vendor_service.h"
#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/forms_commands.h"
#include "runtime/guarded.h"
#include "runtime/http.h"
#include "runtime/jobs.h"
#include "runtime/program_log.h"
#include "runtime/text.h"
#include "shell/notice_window.h"
#include "shell/start_window.h"
#include "shell/updater.h"
#include "store/local_store.h"

namespace lark {
namespace {

// Pages are a few kilobytes and the logo a small picture: a host that sends
// far more is not the vendor's page.
constexpr std::size_t kPageCap = 1 << 20;
constexpr std::size_t kPictureCap = 4 << 20;
constexpr long kConnectMs = 15000;
constexpr long kTotalMs = 60000;
constexpr std::string_view kStartAdvice = "请检查电脑是否已联网，如网络正常请重新打开软件！";

// Files an earlier update may have left beside the executable.
constexpr const char* kUpdateLeftovers[] = {"ICSharpCode.SharpZipLib.dll", "FileInfoList.xml",
                                            "patchrun.exe.config", "wke.dll"};

std::atomic<int> g_version_number{0};
rt::Guarded<std::string> g_product_name{std::string(kProductName)};
rt::Guarded<std::string> g_support_text;
rt::Guarded<std::string> g_digest;

bool is_web_address(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://");
}

struct FetchedVendorPage {
  std::string text;   // as program text
  std::string cause;  // why it could not be fetched; "" when it came
};

FetchedVendorPage fetch_page(std::string_view url, bool utf8) {
  const HttpResult fetched = fetch_vendor(url, kPageCap);
  return {.text = utf8 ? rt::utf8_to_gb(fetched.body) : fetched.body, .cause = fetched.cause()};
}

// `cause`: why the vendor's pages could not be read, "" when they came but
// said too little.
void fail_start(const rt::Window& start, const std::string& cause) {
  rt::MessageBoxOptions options;
  options.icon = rt::Icon::Warning;
  if (start.loaded()) options.owner = &start;
  const std::string failed = cause.empty() ? "软件初始化失败！" : "软件初始化失败（" + cause + "）！";
  rt::message_box(failed + std::string(kStartAdvice), "提示", options);
  rt::open_url(vendor_setting(kVendorHomePageKey));
  delay_us(1000000);
  rt::end_program(0);
}

// Only where the updater itself would write: in a system installation these
// names may be another package's files.
void delete_update_leftovers(bool with_updater) {
  const std::string folder = rt::executable_folder();
  if (!updates_itself(folder)) return;
  if (with_updater) rt::delete_file(rt::join_path(folder, kUpdaterProgram));
  for (const char* name : kUpdateLeftovers) rt::delete_file(rt::join_path(folder, name));
}

void show_notices(const rt::Window& start, const VendorPages& pages, std::string_view app_code) {
  const auto notice = [&](std::string_view key) {
    return fetch_notice_section(pages.notice, pages.notice_fallback, app_code, key);
  };
  if (version_info_field(7) == "1") {
    const std::string general = notice("");
    if (!trim_blanks(general).empty()) {
      rt::MessageBoxOptions options;
      options.icon = rt::Icon::Information;
      options.owner = &start;
      rt::message_box("有通知！请查收", "收到系统消息", options);
      rt::EditBox box = start.edit_box("编辑框_通知");
      box.set_text(general);
      box.set_visible(true);
    }
  }
  if (const std::string key = version_info_field(14); key != "0") set_notice_window_text(notice(key));
  if (const std::string key = version_info_field(15); key != "0") {
    const std::string bytes = fetch_vendor_bytes(trim_blanks(notice(key)), kPictureCap);
    if (!bytes.empty()) start.picture_box("图片框_logo").set_image(bytes);
  }
  if (version_info_field(11) == "1") {
    // Shown as inert text: the view runs no script and fetches nothing further.
    const std::string url = version_info_field(2) + version_info_field(3) + version_info_field(5) + ".htm";
    start.html_view("超文本浏览框_统计").set_html(fetch_vendor_bytes(url, kPageCap));
  }
  g_support_text.set(notice("kefu"));
}

// The form's own text stays when there is no contact line at all.
void show_contact_line(const rt::Window& start) {
  if (const std::string line = support_contact_text(); !line.empty()) start.label("标签_提示").set_text(line);
}

}  // namespace

std::string page_section(std::string_view page, std::string_view app_code, std::string_view key) {
  const std::string start = std::string(app_code) + std::string(key) + "Start===";
  const std::string end = "===End" + std::string(key) + std::string(app_code);
  const int from = find_text(page, start);
  if (from < 0) return {};
  const int body = from + int(start.size());
  const int to = find_text(page, end, body);
  if (to < 0) return {};
  return trim_blanks(page.substr(std::size_t(body - 1), std::size_t(to - body)));
}

long long version_number(std::string_view dotted) { return text_to_int64(replace_all(dotted, ".", "")); }

std::string digest_from_section(std::string_view section) {
  if (section.size() != 64) return {};
  std::string digest(section);
  for (char& c : digest) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    c = char(std::tolower(static_cast<unsigned char>(c)));
  }
  return digest;
}

HttpResult fetch_vendor(std::string_view url, std::size_t cap) {
  if (!is_web_address(url)) return {};
  if (rt::on_window_thread()) {
    // The start window asks while it is being created: the transfer waits on
    // a worker and the window thread keeps drawing and answering meanwhile.
    HttpResult result;
    rt::Job::start([&] { result = fetch_vendor(url, cap); },
                   {.name = "读取厂商页面 " + rt::loggable_url(url)})
        .wait();
    return result;
  }
  rt::WinHttpRequest request;
  request.set_timeouts(0, kConnectMs, 0, kConnectMs);
  HttpResult result = http_request(url, {.usual_headers = false,
                                         .transfer = {.timeout = -1,
                                                      .total_ms = kTotalMs,
                                                      .body_cap = static_cast<std::int64_t>(cap),
                                                      .request_object = &request}});
  // A vendor page is only read from a success.
  if (result.ok() && (result.status < 200 || result.status > 299))
    result.failure = rt::HttpFailure::HttpStatus;
  if (!result.ok()) result.body.clear();
  return result;
}

std::string fetch_vendor_bytes(std::string_view url, std::size_t cap) { return fetch_vendor(url, cap).body; }

std::string fetch_notice_section(std::string_view primary, std::string_view fallback,
                                 std::string_view app_code, std::string_view key) {
  std::string section = page_section(fetch_page(primary, false).text, app_code, key);
  if (section.empty()) section = page_section(fetch_page(fallback, true).text, app_code, key);
  return section;
}

VendorPages vendor_pages() {
  VendorPages pages;
  if (!vendor_configured()) return pages;
  pages.version = vendor_url("/brdapp/banben.php");
  pages.notice = vendor_url("/brdapp/tongzhi.php");
  pages.version_fallback = vendor_setting(kVendorVersionFallbackKey);
  pages.notice_fallback = vendor_setting(kVendorNoticeFallbackKey);
  return pages;
}

bool check_version(std::string_view app_code, std::string_view version_text, const VendorPages& pages,
                   int min_fields, std::string_view product_name) {
  rt::Window start = start_window();
  g_version_number = int(version_number(version_text));
  start.set_caption(std::string(product_name) + "V" + std::string(version_text) + title_suffix());
  g_product_name.set(std::string(product_name));
  g_support_text.set({});
  g_digest.set({});
  if (!vendor_configured()) {
    // Without a vendor the program runs as if the page named this version and no notice.
    set_version_info({std::string(version_text)});
    show_contact_line(start);
    return true;
  }

  FetchedVendorPage fetched = fetch_page(pages.version, false);
  // Of the two pages, the first that did not come is the one told.
  std::string cause = fetched.cause;
  std::string section = page_section(fetched.text, app_code, "");
  if (find_text(section, "|") < 0) {
    fetched = fetch_page(pages.version_fallback, true);
    if (cause.empty()) cause = fetched.cause;
    section = page_section(fetched.text, app_code, "");
  }
  TextArray fields = split_text(section, "|");
  if (find_text(section, "|") < 0 || int(fields.size()) < min_fields) {
    fail_start(start, cause);
    return false;
  }
  set_version_info(std::move(fields));
  g_digest.set(digest_from_section(page_section(fetched.text, app_code, "sha256")));

  delete_update_leftovers(text_to_int64(version_info_field(6)) == 1);
  if (version_number(version_info_field(0)) > g_version_number) {
    // The companion is ended by the updater, once an update will really run.
    open_updater_window(start);
    rt::end_program(0);
    return false;
  }
  show_notices(start, pages, app_code);
  show_contact_line(start);
  return true;
}

int current_version_number() { return g_version_number; }
std::string app_product_name() { return g_product_name.get(); }

std::string support_contact_text() {
  std::string text = g_support_text.get();
  return text.empty() ? vendor_setting(kSupportLineKey) : text;
}

std::string package_digest() { return g_digest.get(); }
std::string title_suffix() { return vendor_configured() ? vendor_setting(kTitleSuffixKey) : std::string(); }

}  // namespace lark
