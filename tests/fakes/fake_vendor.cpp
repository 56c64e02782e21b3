#include "tests/fakes/fake_vendor.h"

#include "foundation/vendor_service.h"
#include "runtime/files.h"
#include "runtime/ini.h"

namespace testsupport {

FakeVendor::FakeVendor() {
  rt::ini_write(rt::join_path(rt::program_folder(), "Config.ini"), "服务", lark::kVendorHostKey, kHost);
  server_.on("GET", kHost, "/brdapp/zujian/Pdd_Categories.txt", [this](const FakeRequest&) {
    std::lock_guard lock(mu_);
    return list_;
  });
  server_.start();
}

void FakeVendor::set_category_list(std::string bytes, int status) {
  std::lock_guard lock(mu_);
  list_.body = std::move(bytes);
  list_.status = status;
  list_.content_type = "text/plain";
}

}  // namespace testsupport
