/*
 * Starts child processes with posix_spawn and reads facts about the current process from /proc,
 * the environment and its resource limits. Both ways of starting go through spawn, which refuses a
 * relative path, builds argv and passes on this process's environment. start_process returns once
 * the child is launched, while run_process redirects the child's streams, reads its output to the
 * end and then waits for it. Where a Result is returned, a failed system call comes back as an
 * error with the system's text.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/os_error.h"

extern char** environ;

namespace ivz::platform {
namespace {

// argv for posix_spawn: the program, the arguments, a null pointer. The
// strings stay owned by `storage`.
std::vector<char*> argument_vector(std::vector<std::string>& storage) {
  // The pointers go stale if `storage` changes or dies, so it must be complete before this call
  // and outlive argv.
  std::vector<char*> argv;
  for (std::string& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

Result<void> check_absolute(const std::filesystem::path& program) {
  if (program.is_absolute()) return {};
  return make_error("refusing to start `" + program.string() +
                    "`: a program is started only by its absolute path");
}

// Ties the file actions to a scope, so the early return after a failed spawn releases them too.
// Copying is off because two owners would destroy the same object.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

Result<ProcessId> spawn(const std::filesystem::path& program,
                        const std::vector<std::string>& arguments,
                        posix_spawn_file_actions_t* actions) {
  IVZ_TRY_VOID(check_absolute(program));
  std::vector<std::string> storage{program.string()};
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = argument_vector(storage);
  pid_t pid = 0;
  // glibc reports a failed exec of the child as posix_spawn's own result.
  const int rc = posix_spawn(&pid, program.c_str(), actions, nullptr, argv.data(), environ);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return make_error(os_error_text(rc));
  return static_cast<ProcessId>(pid);
}

// Reads until end of file, which a pipe reports only when every copy of its write end is closed. A
// read error other than EINTR also ends the loop, keeping what came before it.
std::string read_all(int fd) {
  std::string output;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return output;
}

Result<int> wait_for(ProcessId pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return make_error(os_error_text(errno));
  }
  // A child ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::string> args;
  std::size_t begin = 0;
  // Each argument ends with a null byte, so prog, -x and an empty argument are read back as three
  // entries, the empty one included.
  while (begin < raw.size()) {
    const auto end = raw.find('\0', begin);
    args.push_back(raw.substr(begin, end - begin));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

Result<std::filesystem::path> own_executable() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return make_error(os_error_text(error));
  return path;
}

std::optional<std::string> environment_variable(const char* name) {
  if (const char* value = std::getenv(name)) return std::string(value);
  return std::nullopt;
}

std::optional<std::string> system_root_folder() {
  auto root = environment_variable("SYSTEMROOT");
  if (root && root->empty()) return std::nullopt;  // empty names no folder, as on Windows
  return root;
}

Result<ProcessId> start_process(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments) {
  return spawn(program, arguments, nullptr);
}

Result<ProcessId> start_installer_process(const std::filesystem::path& program,
                                          const std::vector<std::string>& parameters) {
  return start_process(program, parameters);
}

Result<ProcessOutcome> run_process(const std::filesystem::path& program,
                                   const std::vector<std::string>& arguments) {
  int pipe_ends[2];
  // The child loses both original descriptors at exec; the dup2 copies on 1 and 2 do not carry the
  // close-on-exec flag and stay open.
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return make_error(os_error_text(errno));
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), pipe_ends[1], 1);
  posix_spawn_file_actions_adddup2(actions.get(), pipe_ends[1], 2);
  // The parent's write end is closed right after this, before reading, or read_all would never see
  // end of file.
  auto pid = spawn(program, arguments, actions.get());
  ::close(pipe_ends[1]);
  if (!pid) {
    ::close(pipe_ends[0]);
    return pid.failure();
  }
  ProcessOutcome outcome;
  // Output is drained before the wait, because a child facing a full pipe would block and never
  // exit.
  outcome.output = read_all(pipe_ends[0]);
  ::close(pipe_ends[0]);
  IVZ_TRY(status, wait_for(*pid));
  outcome.exit_status = status;
  return outcome;
}

std::optional<std::uint64_t> raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  if (limit.rlim_cur != limit.rlim_max) {
    // Kept so that a refused raise still reports the limit in force.
    const rlim_t soft = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = soft;
  }
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

void exit_now(int status) { std::_Exit(status); }

}  // namespace ivz::platform
