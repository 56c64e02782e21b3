#include "runtime/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/files.h"

namespace rt {

bool start_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  // Everything the children need is made before forking: after a fork in a
  // threaded program only async-signal-safe calls are allowed.
  std::vector<std::string> native;
  native.reserve(argv.size());
  native.push_back(native_path(argv[0]));
  for (std::size_t i = 1; i < argv.size(); ++i) native.push_back(argv[i]);
  std::vector<char*> args;
  for (std::string& a : native) args.push_back(a.data());
  args.push_back(nullptr);

  // The grandchild reports a failed exec through this pipe; a successful exec
  // closes it unwritten.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    // The intermediate child exits at once, so the program is adopted by init
    // and never becomes our zombie.
    setsid();
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      execv(args[0], args.data());
      const int error = errno;
      [[maybe_unused]] ssize_t n = write(report[1], &error, sizeof error);
      _exit(127);
    }
    _exit(grandchild < 0 ? 1 : 0);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

}  // namespace rt
