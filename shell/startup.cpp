#include "shell/startup.h"

#include <atomic>

#include "images/gdip_image.h"
#include "platform/browser_binding.h"
#include "platform/merchant_session.h"
#include "platform/session_jobs.h"
#include "platform/shop_registration.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/forms_commands.h"
#include "runtime/forms_identity.h"
#include "runtime/guarded.h"
#include "runtime/jobs.h"
#include "runtime/program_log.h"
#include "runtime/recorddb.h"
#include "runtime/skin.h"
#include "shell/main_window.h"
#include "shell/start_window.h"
#include "store/batch_edit.h"
#include "store/product_record.h"
#include "store/shop_store.h"

namespace lark {
namespace {

rt::Guarded<std::shared_ptr<MemoryDllLoader>> g_dll_loader;
rt::Guarded<std::shared_ptr<GzipCodec>> g_gzip_codec;

std::atomic<bool> g_skin_kit_loaded{false};
rt::Guarded<StartupObserver> g_observer;

void notify(std::string_view step) {
  const StartupObserver observer = g_observer.get();
  if (observer) observer(step);
}

// Opening the shop store derives its key, slow by design, and the main
// window's start-up timer opens it before the window is usable. Opened here
// beside the window system's own start, the store's connection is ready when
// the timer asks (the timer waits for it when it is not).
//
// A job of a program-long group: the exit routine waits for it, and should
// no exit routine run, the group still joins it among the exit handlers
// with the window events ended, before the store's own data goes.
rt::JobGroup& store_warmup_jobs() {
  static rt::ProgramJobGroup group;
  return group;
}
rt::JobWatch g_store_warmup;  // started and waited for on the window thread only

void join_store_warmup() { g_store_warmup.wait(); }

void warm_shop_store() {
  join_store_warmup();
  g_store_warmup = store_warmup_jobs().start(
      [] {
        rt::RecordDb db;
        db.open(shop_store_path(), shop_table_password());
      },
      "预先打开店铺文件");
}

}  // namespace

const std::vector<GlobalObject>& global_objects() {
  static const std::vector<GlobalObject> objects = {
      {"LocalStore",
       [] {
         (void)local_store();
         warm_shop_store();
         // Backup copies of a run that was ended while copying are of no use to anyone.
         remove_interrupted_batch_edit_backups(rt::join_path(rt::program_folder(), "goods"));
         // Store failures ("店铺文件创建失败" …) reach the seller as a "提示" box of the main window.
         set_store_message_box([](std::string_view text) {
           const rt::Window owner = main_window();
           rt::warn(text, owner.loaded() ? &owner : nullptr);
         });
       },
       [] {
         join_store_warmup();
         set_store_message_box({});
       }},
      {"MemoryDllLoader", [] { g_dll_loader.set(std::make_shared<MemoryDllLoader>()); },
       [] { g_dll_loader.set({}); }},
      {"MerchantSession", [] { set_merchant_session(std::make_shared<MerchantSession>()); },
       [] {
         // Session workers end before the object they talk through.
         stop_session_jobs();
         set_merchant_session({});
       }},
      {"GzipCodec",
       [] {
         auto codec = std::make_shared<GzipCodec>();
         codec->load();
         g_gzip_codec.set(std::move(codec));
       },
       [] { g_gzip_codec.set({}); }},
      {"BrowserEventHandler", [] { set_browser_event_handler(std::make_shared<BrowserEventHandler>()); },
       [] {
         // A registration still under way ends before its handler goes.
         wait_shop_registration();
         set_browser_event_handler({});
       }},
  };
  return objects;
}

void create_globals() {
  for (const GlobalObject& object : global_objects())
    if (object.create) object.create();
}

void release_globals() {
  const auto& objects = global_objects();
  for (auto it = objects.rbegin(); it != objects.rend(); ++it)
    if (it->release) it->release();
  g_skin_kit_loaded = false;
}

std::shared_ptr<MemoryDllLoader> dll_loader() { return g_dll_loader.get(); }
std::shared_ptr<GzipCodec> gzip_codec() { return g_gzip_codec.get(); }

void load_skin_kit() { g_skin_kit_loaded = rt::has_skin(kStartSkin); }
bool skin_kit_loaded() { return g_skin_kit_loaded; }

bool attach_skin(int n) {
  if (!skin_kit_loaded() || n < 1 || n > 36) return false;
  return rt::apply_skin(n);
}

std::vector<StartupStep> module_startup_steps() {
  return {
      {"load_skin_kit", load_skin_kit},
      {"start_gdiplus", start_gdiplus},
      {"init_browser_kit", [] { init_browser_kit(); }},
      {"load_gzip_codec",
       [] {
         if (auto codec = gzip_codec()) codec->load();
       }},
  };
}

void set_startup_observer(StartupObserver observer) { g_observer.set(std::move(observer)); }

int run_larkspan(int& argc, char** argv, const rt::ProgramIdentity& identity) {
  // Held only where init_forms lets them go again (a program with its identity).
  if (!identity.name.empty()) rt::hold_termination_signals();
  rt::start_program_log("larkspan");
  // The browser engine must be prepared before the window system exists.
  prepare_browser_kit();
  std::vector<StartupStep> steps = {
      {"init_forms",
       [&] {
         rt::init_forms(argc, argv);
         if (identity.name.empty()) return;
         rt::apply_program_identity(identity);
         // From here: the start window and the updater run their own loops
         // before the main one, and a session's end must reach them too.
         rt::end_on_termination_signals();
       }},
      {"create_globals", create_globals},
      {"set_exit_routine", [] { rt::set_exit_routine(release_globals); }},
  };
  for (StartupStep& step : module_startup_steps()) steps.push_back(std::move(step));
  steps.push_back({"load_start_window", [] { load_start_window(); }});

  for (const StartupStep& step : steps) {
    notify(step.name);
    step.run();
  }
  notify("run_event_loop");
  const int code = rt::run_event_loop();
  rt::end_program_log(code);
  return code;
}

}  // namespace lark
