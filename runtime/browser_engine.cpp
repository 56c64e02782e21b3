/*
 * Hosts Qt WebEngine views behind a table of plain function pointers, which the exported function
 * at the end fills. One static Engine holds the profile, the maps from browser ids and frame ids
 * to views, the last address reported per browser, pop-up owners and a copy of the cookie store's
 * cookies. start must run first: create returns 0 until start has made the profile. Each view gets
 * a Page that sends navigations to the address_change handler, which may refuse them, and load
 * results to load_end. Certificate errors are settled by verifying the chain with OpenSSL against
 * the configured CA file.
 */
#include "runtime/browser_engine.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QNetworkCookie>
#include <QPointer>
#include <QRect>
#include <QSslCertificate>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace rt::detail {
namespace {

// The defaulted <=> orders keys by domain, then path, then name, so a cookie added again under the
// same triple replaces the earlier one.
struct CookieKey {
  std::string domain, path, name;
  auto operator<=>(const CookieKey&) const = default;
};

struct Engine {
  BrowserEngineEvents handlers;
  std::string ca_file;
  QPointer<QWebEngineProfile> profile;
  std::map<int, QPointer<QWebEngineView>> views;  // browser id → view
  std::map<int, int> frames;                      // frame id → browser id
  std::map<int, std::string> last_address;        // browser id → last address reported
  std::map<int, int> popup_owner;                 // pop-up browser id → the browser the program made
  std::map<CookieKey, QNetworkCookie> cookies;
  // Browser and frame ids come from one counter, so the two never collide; each view takes two
  // numbers in turn (browser 1 and frame 2, then 3 and 4), and 0 is never issued.
  int next_id = 1;
  // Set by start and cleared by the shutdown callback; while set, start makes no second profile.
  bool started = false;
};

Engine& engine() {
  static Engine e;
  return e;
}

std::string text_of(const QString& s) { return s.toUtf8().toStdString(); }
// The explicit length keeps any embedded NUL bytes.
QString qtext(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The chain the page offered, verified against the extra CA for the host.
// Only tests configure an extra CA; without one nothing is accepted here.
bool chain_trusted(const QList<QSslCertificate>& chain, const std::string& host) {
  const std::string& ca_file = engine().ca_file;
  if (ca_file.empty() || chain.isEmpty() || host.empty()) return false;
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  // Any failure to make the store or load the CA file rejects the chain.
  if (!store || X509_STORE_load_file(store.get(), ca_file.c_str()) != 1) return false;
  std::vector<std::unique_ptr<X509, decltype(&X509_free)>> certs;
  for (const QSslCertificate& c : chain) {
    const QByteArray der = c.toDer();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i_X509 advances p; if any entry of the chain fails to parse, the whole chain is rejected.
    X509* x = d2i_X509(nullptr, &p, der.size());
    if (!x) return false;
    certs.emplace_back(x, X509_free);
  }
  std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> untrusted(
      sk_X509_new_null(), [](STACK_OF(X509) * s) { sk_X509_free(s); });
  // The first certificate is the leaf under test and the rest are untrusted intermediates. The
  // stack only borrows them: it is destroyed before certs, and sk_X509_free releases the stack
  // alone.
  for (std::size_t i = 1; i < certs.size(); ++i) sk_X509_push(untrusted.get(), certs[i].get());
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                      X509_STORE_CTX_free);
  // certs cannot be empty here, because an empty chain returned early.
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), certs[0].get(), untrusted.get()) != 1) return false;
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
  // The leaf must suit a TLS server and match the page's host name.
  if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1) return false;
  return X509_verify_cert(ctx.get()) == 1;
}

QWebEnginePage* open_popup(int opener);

class Page : public QWebEnginePage {
 public:
  Page(QWebEngineProfile* profile, int browser, int frame, QObject* parent)
      : QWebEnginePage(profile, parent), browser_(browser), frame_(frame) {
    connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& e) {
      // A copy is taken because the signal passes a const reference, while accepting or rejecting
      // needs a mutable object.
      QWebEngineCertificateError error = e;
      if (chain_trusted(error.certificateChain(), text_of(error.url().host())))
        error.acceptCertificate();
      else
        error.rejectCertificate();
    });
    // Address changes are always reported as main-frame ones, under the page's own frame id.
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) { report(url, frame_); });
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
      // The status and flag are built from ok alone: 200 and 1 on success, 0 and 0 on failure.
      if (auto h = engine().handlers.load_end) h(browser_, frame_, ok ? 200 : 0, ok ? 1 : 0);
    });
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool main_frame) override {
    // Returning false cancels the navigation. Requests that are not for the main frame pass frame
    // 0, which report never treats as a duplicate.
    return report(url, main_frame ? frame_ : 0);
  }
  // Sign-ins that open a window (window.open, target=_blank) get one.
  QWebEnginePage* createWindow(WebWindowType) override { return open_popup(browser_); }

 private:
  // A main-frame address is reported once, whether the navigation request or
  // the address change tells it first.
  bool report(const QUrl& url, int frame) {
    // Both callers encode the address the same way, so a request and the later urlChanged compare
    // equal.
    const std::string address = text_of(url.toString(QUrl::FullyEncoded));
    if (frame != 0) {
      std::string& last = engine().last_address[browser_];
      // A repeat of the main-frame address is accepted without asking the handler again.
      if (last == address) return true;
      last = address;
    }
    auto h = engine().handlers.address_change;
    // With no handler installed, every address is accepted.
    const bool accepted = h ? h(browser_, frame, address) : true;
    // A refused address is forgotten, so if it comes again it reaches the handler again and is not
    // taken as already seen.
    if (!accepted && frame != 0) engine().last_address[browser_].clear();
    return accepted;
  }

  int browser_;
  int frame_;
};

// QPointer reads null once the view is deleted, so a stale entry counts as missing.
QWebEngineView* view_of(int browser) {
  auto it = engine().views.find(browser);
  return it == engine().views.end() ? nullptr : it->second.data();
}

// Resolves frame to browser to view to page, giving null if any step is missing.
QWebEnginePage* page_of_frame(int frame) {
  auto it = engine().frames.find(frame);
  if (it == engine().frames.end()) return nullptr;
  QWebEngineView* view = view_of(it->second);
  return view ? view->page() : nullptr;
}

// The name is kept as raw bytes, and a later cookie with the same domain, path and name overwrites
// the earlier one.
void keep_cookie(const QNetworkCookie& c) {
  engine()
      .cookies[{text_of(c.domain()), text_of(c.path()), std::string(c.name().constData(), c.name().size())}] =
      c;
}
void drop_cookie(const QNetworkCookie& c) {
  engine().cookies.erase(
      {text_of(c.domain()), text_of(c.path()), std::string(c.name().constData(), c.name().size())});
}

void json_string(std::string& out, std::string_view s) {
  out += '"';
  for (unsigned char ch : s) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    } else {
      out += static_cast<char>(ch);
    }
  }
  out += '"';
}

std::string cookie_list_text() {
  std::string out = "{\"cookies\":[";
  bool first = true;
  for (const auto& [key, c] : engine().cookies) {
    std::string domain = key.domain;
    // A leading dot marks a domain cookie: ".example.com" is written as "example.com" with
    // host_only false, while "example.com" gets host_only true.
    const bool host_only = domain.empty() || domain[0] != '.';
    if (!host_only) domain.erase(0, 1);
    // Session cookies are written with expires 0.
    const std::int64_t expires = c.isSessionCookie() ? 0 : c.expirationDate().toSecsSinceEpoch();
    if (!first) out += ',';
    first = false;
    out += "{\"name\":";
    json_string(out, key.name);
    out += ",\"value\":";
    json_string(out, std::string_view(c.value().constData(), c.value().size()));
    out += ",\"domain\":";
    json_string(out, domain);
    out += ",\"path\":";
    // An empty path is written as "/".
    json_string(out, key.path.empty() ? "/" : key.path);
    out += ",\"secure\":";
    out += c.isSecure() ? "true" : "false";
    out += ",\"expires\":" + std::to_string(expires);
    out += ",\"host_only\":";
    out += host_only ? "true" : "false";
    out += '}';
  }
  out += "]}";
  return out;
}

void start(const std::string& cache_folder, const std::string& accept_language, const std::string& ca_file,
           BrowserEngineEvents events, std::function<void(std::function<void()>)> before_shutdown) {
  Engine& e = engine();
  // The handlers and CA file are replaced on every call; the profile, cookie hooks and shutdown
  // callback are set up only on the first.
  e.handlers = std::move(events);
  e.ca_file = ca_file;
  if (e.started) return;
  QDir().mkpath(QString::fromStdString(cache_folder));
  ::chmod(cache_folder.c_str(), 0700);
  auto* profile = new QWebEngineProfile(QStringLiteral("larkspan"));
  profile->setPersistentStoragePath(QString::fromStdString(cache_folder));
  profile->setCachePath(QString::fromStdString(cache_folder + "/Cache"));
  profile->setHttpAcceptLanguage(qtext(accept_language));
  QWebEngineCookieStore* store = profile->cookieStore();
  // The profile is the context object, so these connections end when the profile is deleted.
  QObject::connect(store, &QWebEngineCookieStore::cookieAdded, profile, keep_cookie);
  QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, profile, drop_cookie);
  // Asks the store to announce its stored cookies through cookieAdded, which fills the copy.
  store->loadAllCookies();
  // Pages go before their profile, and both before the application object;
  // the windows that hold the pages would outlive it.
  before_shutdown([] {
    Engine& engine_now = engine();
    // Emptying the map before deleting means each view's destroyed handler erases from the empty
    // map, never from the one being walked.
    auto views = std::exchange(engine_now.views, {});
    for (auto& [id, view] : views) delete view.data();
    engine_now.frames.clear();
    delete engine_now.profile.data();
    // Lets a later start build a fresh profile.
    engine_now.started = false;
  });
  e.profile = profile;
  e.started = true;
}

// A view with its page over `host`, known by a new browser id and frame id.
std::pair<int, Page*> new_view(QWidget* host, const QRect& geometry) {
  Engine& e = engine();
  // Two ids in a row: the browser's, then its one frame's.
  const int browser = e.next_id++;
  const int frame = e.next_id++;
  auto* view = new QWebEngineView(host);
  // The page is a child of the view, so it goes with the view.
  auto* page = new Page(e.profile, browser, frame, view);
  view->setPage(page);
  view->setGeometry(geometry);
  e.views[browser] = view;
  e.frames[frame] = browser;
  // However the view goes (shutdown, a pop-up closing, or its host widget's end), its entries
  // leave all four maps.
  QObject::connect(view, &QObject::destroyed, [browser, frame] {
    engine().views.erase(browser);
    engine().frames.erase(frame);
    engine().last_address.erase(browser);
    engine().popup_owner.erase(browser);
  });
  view->show();
  return {browser, page};
}

// A pop-up opens over the browser that asked for it, in the same panel and
// profile, as a page of the same kind: the same certificate rules, and its
// addresses go to the same handler, so a sign-in in it is seen like one in
// the browser itself. It goes when the page closes it or when its browser
// is sent to a new page by the program.
QWebEnginePage* open_popup(int opener) {
  Engine& e = engine();
  QWebEngineView* parent = view_of(opener);
  // Returning null means no window is opened.
  if (!parent || !e.profile) return nullptr;
  // Same host widget and geometry as the opener, so the pop-up covers it; raise puts it on top.
  auto [browser, page] = new_view(parent->parentWidget(), parent->geometry());
  const auto owner = e.popup_owner.find(opener);
  // Ownership follows back to the browser the program created. If create gave 1, a pop-up 3 opened
  // from 1 is owned by 1, and a pop-up 5 opened from 3 is owned by 1 too.
  e.popup_owner[browser] = owner == e.popup_owner.end() ? opener : owner->second;
  QWebEngineView* view = view_of(browser);
  view->raise();
  // deleteLater keeps the view from being deleted inside its own page's signal.
  QObject::connect(page, &QWebEnginePage::windowCloseRequested, view, &QObject::deleteLater);
  return page;
}

void close_popups_of(int browser) {
  // Walks a copy of the map, since each deleted view's destroyed handler erases its own entry.
  for (const auto& [popup, owner] : std::map<int, int>(engine().popup_owner))
    if (owner == browser)
      if (QWebEngineView* view = view_of(popup)) view->deleteLater();
}

int create(const std::string& url, QWidget* host, int width, int height) {
  Engine& e = engine();
  // 0 is never a real id, so it signals failure.
  if (!e.started || !e.profile || !host) return 0;
  auto [browser, page] = new_view(host, QRect(0, 0, width, height));
  // The handler learns the id before the first load, and so before any address_change for this
  // browser.
  if (auto h = e.handlers.browser_created) h(browser);
  page->load(QUrl(qtext(url)));
  return browser;
}

bool alive(int browser) { return view_of(browser) != nullptr; }

int main_frame(int browser) {
  if (!view_of(browser)) return 0;
  // new_view maps exactly one frame to each browser, so the first match is its main frame.
  for (const auto& [frame, owner] : engine().frames)
    if (owner == browser) return frame;
  return 0;
}

bool load_url(int frame, const std::string& url) {
  QWebEnginePage* page = page_of_frame(frame);
  if (!page) return false;
  // A navigation the program asks for closes every pop-up owned by this browser. The frame entry
  // exists, because page_of_frame found it.
  close_popups_of(engine().frames[frame]);
  page->load(QUrl(qtext(url)));
  return true;
}

std::string frame_url(int frame) {
  QWebEnginePage* page = page_of_frame(frame);
  return page ? text_of(page->url().toString(QUrl::FullyEncoded)) : std::string();
}

bool execute(int frame, const std::string& script) {
  QWebEnginePage* page = page_of_frame(frame);
  if (!page) return false;
  // Returns true once the script is handed over, not when it has run.
  page->runJavaScript(qtext(script));
  return true;
}

void evaluate(int frame, const std::string& script, std::function<void(const std::string&)> done) {
  QWebEnginePage* page = page_of_frame(frame);
  if (!page) {
    // An unknown frame still calls done, with an empty string.
    if (done) done({});
    return;
  }
  page->runJavaScript(qtext(script), [done](const QVariant& result) {
    // The result is converted with QVariant::toString.
    if (done) done(text_of(result.toString()));
  });
}

void request_cookies(std::function<void(const std::string& cookie_list, int count)> done) {
  Engine& e = engine();
  if (!e.started || !e.profile) {
    // Before start has run, the answer is an empty list with count 0.
    if (done) done("{\"cookies\":[]}", 0);
    return;
  }
  // The cookie store reports changes a moment after the network saw them:
  // asking it for every cookie again and answering a little later lets the
  // last answer's cookies arrive first.
  e.profile->cookieStore()->loadAllCookies();
  // A 200 ms delay lets late cookie signals reach the copy first. The profile is the timer's
  // context, so it never fires after the profile is deleted.
  QTimer::singleShot(200, e.profile.data(), [done] {
    // count is the number of cookies in the copy, the same as the length of the list.
    if (done) done(cookie_list_text(), static_cast<int>(engine().cookies.size()));
  });
}

}  // namespace
}  // namespace rt::detail

// Fills every pointer of the table with this module's functions.
extern "C" __attribute__((visibility("default"))) void larkspan_browser_engine(
    rt::detail::BrowserEngineApi* api) {
  using namespace rt::detail;
  api->start = start;
  api->create = create;
  api->alive = alive;
  api->main_frame = main_frame;
  api->load_url = load_url;
  api->frame_url = frame_url;
  api->execute = execute;
  api->evaluate = evaluate;
  api->request_cookies = request_cookies;
}
