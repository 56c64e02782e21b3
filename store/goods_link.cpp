#include "store/goods_link.h"

#include <mutex>

#include "runtime/hooks.h"

namespace lark {
namespace {

std::mutex g_mutex;
GoodsLinkContext g_context;
rt::Hook<GoodsLinkReader> g_reader{"set_goods_link_reader"};

}  // namespace

GoodsLinkContext goods_link_context() {
  std::lock_guard lock(g_mutex);
  return g_context;
}

void set_goods_link_context(const GoodsLinkContext& context) {
  std::lock_guard lock(g_mutex);
  g_context = context;
}

void update_goods_link_context(const std::function<void(GoodsLinkContext&)>& change) {
  std::lock_guard lock(g_mutex);
  change(g_context);
}

void set_goods_link_reader(GoodsLinkReader reader) { g_reader.set(std::move(reader)); }

void read_goods_link_before_popup(const rt::Window& main_window) {
  if (const GoodsLinkReader reader = g_reader.get()) reader(main_window);
}

}  // namespace lark
