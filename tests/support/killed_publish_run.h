// A publish run in a child process (the headless queue helper) against the
// loopback platform: a second program publishing beside the test's own, or
// one killed outright (SIGKILL) at a request the platform has read, as a
// crash or a power cut ends it, with nothing of its own tidying done. Other
// headless helpers start the same way, on the same fakes.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "runtime/files.h"
#include "runtime/http.h"
#include "runtime/recorddb.h"
#include "tests/fakes/fake_open_platform.h"
#include "tests/support/http_environment.h"
#include "tests/support/test_home.h"

extern char** environ;

namespace testsupport {

// Starts the helper program `args[0]` with `args`, reaching every loopback
// fake this test has mapped and trusting their CA; its process id, or -1
// when it could not be started.
inline pid_t start_test_helper(const std::vector<std::string>& args) {
  rt::recorddb_release_all();
  std::string connect_to;
  for (const std::string& entry : rt::http_host_map()) connect_to += (connect_to.empty() ? "" : ",") + entry;
  ::setenv(kHttpConnectToVariable, connect_to.c_str(), 1);
  ::setenv(kHttpCaFileVariable, FakeHttpServer::ca_file().c_str(), 1);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const bool started = ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
  // The child has its copy of the environment.
  ::unsetenv(kHttpConnectToVariable);
  ::unsetenv(kHttpCaFileVariable);
  return started ? pid : -1;
}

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
  return start_test_helper({helper, queue_file, platform.token(), shop_id});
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
