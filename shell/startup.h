// From process start to the first window, and back: the global service
// objects, the exit routine and the modules' start-up steps.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/gzip_codec.h"
#include "foundation/memory_dll_loader.h"
#include "runtime/forms_identity.h"
#include "store/local_store.h"

namespace lark {

// ---- Global service objects, created by create_globals in this order and
// released by release_globals. A worker that still holds one when the program
// ends keeps its copy alive until it lets go.
//
//   LocalStore           the store's own instance (store/local_store.h)
//   MemoryDllLoader      dll_loader()
//   MerchantSession      merchant_session() (platform/merchant_session.h)
//   GzipCodec            gzip_codec(), loaded as it is created
//   BrowserEventHandler  browser_event_handler() (platform/browser_binding.h)
struct GlobalObject {
  std::string_view name;
  std::function<void()> create;
  std::function<void()> release;
};
const std::vector<GlobalObject>& global_objects();

void create_globals();
// The exit routine: releases every global object, in reverse order of creation.
void release_globals();

std::shared_ptr<MemoryDllLoader> dll_loader();  // empty outside create/release
std::shared_ptr<GzipCodec> gzip_codec();        // empty outside create/release

// ---- The skin kit: the program's compiled-in skins. Until it is loaded (or
// when it could not be), windows stay unskinned and opaque.
void load_skin_kit();
bool skin_kit_loaded();
// Applies skin `n` (1-36) when the kit is loaded; false otherwise.
bool attach_skin(int n);
// The skin the start window applies; the kit counts as loaded only when it carries it.
inline constexpr int kStartSkin = 4;

// ---- The start-up sequence.

// One step of start-up, run in table order.
struct StartupStep {
  std::string_view name;
  std::function<void()> run;
};
// The modules' start-up steps that do work, in their fixed order:
// "load_skin_kit", "start_gdiplus", "init_browser_kit", "load_gzip_codec".
std::vector<StartupStep> module_startup_steps();

// Called with each step's name just before it runs (tests record the order
// and may end the program at any point).
using StartupObserver = std::function<void(std::string_view step)>;
void set_startup_observer(StartupObserver observer);

// The whole start: window system, globals, exit routine, module steps, start
// window, message loop. Returns the loop's exit code; the exit routine has run.
// The shipped program passes its identity: the desktop learns its name and
// icon, and a termination signal ends it through the end command.
int run_larkspan(int& argc, char** argv, const rt::ProgramIdentity& identity = {});

}  // namespace lark
