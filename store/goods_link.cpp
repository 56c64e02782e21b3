/*
 * Keeps the popup's goods link context in one guarded value and its reader in a named hook; before
 * the popup opens, the reader runs only when one was installed.
 */
#include "store/goods_link.h"

#include "runtime/guarded.h"
#include "runtime/hooks.h"

namespace lark {
namespace {

rt::Guarded<GoodsLinkContext> g_context;
rt::Hook<GoodsLinkReader> g_reader{"set_goods_link_reader"};

}  // namespace

GoodsLinkContext goods_link_context() { return g_context.get(); }

void set_goods_link_context(const GoodsLinkContext& context) { g_context.set(context); }

void set_goods_link_reader(GoodsLinkReader reader) { g_reader.set(std::move(reader)); }

void read_goods_link_before_popup(const rt::Window& main_window) {
  if (const GoodsLinkReader reader = g_reader.get()) reader(main_window);
}

}  // namespace lark
