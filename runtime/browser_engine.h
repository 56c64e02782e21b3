// Between runtime/browser.cpp and the browser engine module: the engine is a
// library of its own, loaded only when a browser is first needed, so programs
// and tests that never show a page do not pay for loading it. Texts are UTF-8
// here; both sides are built together, so C++ types cross freely.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace rt::detail {

struct BrowserEngineEvents {
  std::function<bool(int browser, int frame, const std::string& url)> address_change;
  std::function<void(int browser)> browser_created;
  std::function<void(int browser, int frame, int status, int flag)> load_end;
};

struct BrowserEngineApi {
  // cache_folder: a native path; ca_file: the extra CA the test configured ("" none).
  void (*start)(const std::string& cache_folder, const std::string& accept_language,
                const std::string& ca_file, BrowserEngineEvents events,
                std::function<void(std::function<void()>)> before_shutdown) = nullptr;
  int (*create)(const std::string& url, QWidget* host, int width, int height) = nullptr;
  bool (*alive)(int browser) = nullptr;
  int (*main_frame)(int browser) = nullptr;
  bool (*load_url)(int frame, const std::string& url) = nullptr;
  std::string (*frame_url)(int frame) = nullptr;
  bool (*execute)(int frame, const std::string& script) = nullptr;
  void (*evaluate)(int frame, const std::string& script,
                   std::function<void(const std::string&)> done) = nullptr;
  void (*request_cookies)(std::function<void(const std::string& list, int count)> done) = nullptr;
};

}  // namespace rt::detail

// The module's one export, filling the table.
extern "C" void larkspan_browser_engine(rt::detail::BrowserEngineApi* api);
