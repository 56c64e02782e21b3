// A test build that publishes a queue headless, for the tests that kill a
// run at a chosen moment: no window, pauses skipped, the loopback fakes
// reached through the test's environment. Never shipped.
//
//   publish_queue_helper <queue file> <shop token> <shop id>
// The queue file holds one queue item a line (program text).
#include <string>

#include "publish/publish_worker.h"
#include "runtime/files.h"
#include "runtime/jobs.h"
#include "store/shop_store.h"
#include "tests/support/http_environment.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  testsupport::http_settings_from_environment();
  lark::CurrentShop shop = lark::current_shop();
  shop.token = argv[2];
  shop.shop_id = argv[3];
  lark::set_current_shop(shop);
  std::string text;
  if (!rt::read_file(argv[1], text)) return 3;

  lark::PublishRun run;
  for (std::string& line : lark::split_text(text, "\n"))
    if (!line.empty()) run.queue.push_back(std::move(line));
  run.snapshot = lark::settings_snapshot;
  lark::load_publish_settings();
  rt::testing::RecordPauses no_waits;
  rt::JobStopScope stop(lark::PublishStopFlag);
  lark::run_publish_queue(run);
  return 0;
}
