// A publish run in a child process (the headless queue helper) against the
// loopback platform: a second program publishing beside the test's own, or
// one killed outright (SIGKILL) at a request the platform has read, as a
// crash or a power cut ends it, with nothing of its own tidying done.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/router_api.h"
#include "runtime/files.h"
#include "runtime/recorddb.h"
#include "tests/fakes/fake_open_platform.h"
#include "tests/support/http_environment.h"
#include "tests/support/test_home.h"

extern char** environ;

namespace testsupport {

// Starts `helper` on the queue items (one publish-queue item each) for the
// shop `shop_id`, against the loopback platform; its process id, or -1 when
// it could not be started. `name` names its queue file in the test's folder.
inline pid_t start_publish_helper(const std::string& helper, const std::vector<std::string>& items,
                                  FakeOpenPlatform& platform, const std::string& shop_id,
                                  const std::string& name = "helper_queue.txt") {
  std::string queue;
  for (const std::string& item : items) queue += item + "\n";
  const std::string queue_file = home_path(name);
  if (!rt::write_file(queue_file, queue)) return -1;
  rt::recorddb_release_all();

  const std::string connect_to =
      lark::router_host() + ":443:127.0.0.1:" + std::to_string(platform.server().port());
  ::setenv(kHttpConnectToVariable, connect_to.c_str(), 1);
  ::setenv(kHttpCaFileVariable, FakeHttpServer::ca_file().c_str(), 1);
  const std::string token = platform.token();
  std::vector<char*> argv = {const_cast<char*>(helper.c_str()), const_cast<char*>(queue_file.c_str()),
                             const_cast<char*>(token.c_str()), const_cast<char*>(shop_id.c_str()), nullptr};
  pid_t pid = 0;
  const bool started = ::posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
  // The child has its copy of the environment.
  ::unsetenv(kHttpConnectToVariable);
  ::unsetenv(kHttpCaFileVariable);
  return started ? pid : -1;
}

// The helper's wait status once it has ended, or -1.
inline int wait_publish_helper(pid_t pid) {
  int status = -1;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

// Runs the queue items in `helper` for the shop `shop_id` and kills it once
// `kill_at` is true of a request the platform read (asked on the platform's
// threads). Returns the child's wait status, or -1 when it could not be
// started.
inline int run_killed_publish(const std::string& helper, const std::vector<std::string>& items,
                              FakeOpenPlatform& platform, const std::string& shop_id,
                              const std::function<bool(const PlatformRequest&)>& kill_at) {
  std::atomic<pid_t> child{0};
  platform.on_request([&](const PlatformRequest& r) {
    // Never pid 0, which would be this test's own process group.
    if (const pid_t p = child.load(); kill_at(r) && p > 0) ::kill(p, SIGKILL);
  });
  const pid_t pid = start_publish_helper(helper, items, platform, shop_id, "killed_queue.txt");
  child = pid;
  const int status = wait_publish_helper(pid);
  platform.on_request({});  // it holds this call's state
  return status;
}

}  // namespace testsupport
