// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// RunProcess and Child on POSIX: fork or posix_spawn, pipes, poll.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "common/test_support.h"

namespace bbs::testing {

namespace {

// Appends what fd gives until its end or an error other than EINTR, so it returns only once no
// write end of a pipe is open. UnreadInput therefore closes the child's input before calling it.
void Drain(int fd, std::string* out) {
  char buf[65536];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r > 0) {
      out->append(buf, static_cast<std::size_t>(r));
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

}  // namespace

// Runs the program to its end, then returns its status and both outputs. The poll loop runs until
// both outputs have ended, and only then is the child reaped. A directory that can't be entered or
// a program that can't be started shows as status 127, not as an exception.
ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& directory, std::string_view input) {
  // A program that ends before reading all its input must not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // The copies dup2 makes on 0, 1 and 2 lose O_CLOEXEC, while the originals close at exec.
  // Otherwise the child would hold a write end of its own input and never see it end.
  if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // Done before execv, so a relative program path is looked up from `directory`. _exit keeps the
    // forked copy from running the test's exit handlers or flushing its buffers.
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(name.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // Feed the input and collect both outputs without letting either pipe fill up.
  ProcessResult result;
  std::size_t fed = 0;
  // With nothing to feed, the child must see the end of its input at once.
  if (input.empty()) ::close(in_pipe[1]);
  bool in_open = !input.empty(), out_open = true, err_open = true;
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    // Places in fds, or -1 for a stream not polled this round. With the output ended and the other
    // two open, err_i is 0 and in_i is 1.
    int out_i = -1, err_i = -1, in_i = -1;
    if (out_open) fds[out_i = n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[err_i = n++] = {err_pipe[0], POLLIN, 0};
    if (in_open) fds[in_i = n++] = {in_pipe[1], POLLOUT, 0};
    if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (in_i >= 0 && fds[in_i].revents) {
      const ssize_t w = ::write(in_pipe[1], input.data() + fed, input.size() - fed);
      if (w > 0) fed += static_cast<std::size_t>(w);
      if (w < 0 || fed == input.size()) {
        ::close(in_pipe[1]);
        in_open = false;
      }
    }
    for (auto [index, fd, open, out] : {std::tuple{out_i, out_pipe[0], &out_open, &result.output},
                                        std::tuple{err_i, err_pipe[0], &err_open, &result.errors}}) {
      // A hang-up counts as an event too: the read then returns 0 and marks the stream as ended.
      if (index < 0 || !fds[index].revents) continue;
      char buf[65536];
      const ssize_t r = ::read(fd, buf, sizeof buf);
      if (r > 0) {
        out->append(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        *open = false;
      }
    }
  }
  // A child can close both outputs while input is left over. Without this close, one still reading
  // would never see the end, and waitpid would not return.
  if (in_open) ::close(in_pipe[1]);
  Drain(out_pipe[0], &result.output);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A death by signal is told apart by adding 128: SIGKILL (9) gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

namespace {

// An unnamed file for a child's output, read back once it has ended; in
// memory, so that making it never waits for the disk.
int UnnamedFile() {
  const int fd = ::memfd_create("child-output", MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("memfd_create failed");
  return fd;
}

// Reads from offset 0 with pread, which leaves the file offset shared with the child alone, so the
// same text can be read again.
std::string ReadAll(int fd) {
  std::string text;
  char buf[65536];
  for (off_t at = 0;;) {
    const ssize_t r = ::pread(fd, buf, sizeof buf, at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return text;
    text.append(buf, static_cast<std::size_t>(r));
    at += r;
  }
}

// The -1 makes a second close harmless, as when the destructor follows CloseInput.
void CloseFd(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

}  // namespace

Child::Child(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::filesystem::path& directory, const ChildOptions& options) {
  ::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // The read end is kept here as well, so that UnreadInput can still fetch what the child left in
  // the pipe after it has ended.
  input_read_ = in_pipe[0];
  input_ = in_pipe[1];
  errors_ = UnnamedFile();
  int out_fd = -1;
  switch (options.output) {
    case ChildOutput::kCaptured:
      output_ = UnnamedFile();
      out_fd = output_;
      break;
    case ChildOutput::kClosedPipe: {
      int out_pipe[2];
      if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
      ::close(out_pipe[0]);  // no reader, ever, before the child writes
      out_fd = out_pipe[1];
      break;
    }
    // Opened without O_CREAT or O_TRUNC: the path must exist, and its contents are not emptied.
    case ChildOutput::kPath:
      out_fd = ::open(options.output_path.c_str(), O_WRONLY | O_CLOEXEC);
      if (out_fd < 0) throw std::runtime_error("cannot open " + options.output_path);
      break;
  }
  std::vector<std::string> copies;
  copies.push_back(program.string());
  copies.insert(copies.end(), args.begin(), args.end());
  // Pointers are taken only after `copies` is complete, since a growing vector would move its
  // strings.
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Spawned rather than forked: a test holding hundreds of megabytes would
  // spend tens of milliseconds copying its page tables, and the moments the
  // tests aim at would drift.
  const std::string dir = directory.string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in this order; the change of directory comes before the program
  // is started.
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, errors_, 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // The program gets the default handling of every signal the test may have
  // set aside (a test that ignores SIGPIPE must not hide a program that does not).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGXFSZ}) sigaddset(&defaults, s);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The signal mask survives exec as ignored signals do, so a signal blocked in the test's thread
  // would otherwise stay blocked in the child.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // The error number is the return value, not errno.
  const int spawned = ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + copies[0]);
  // Captured output shares its descriptor with output_, which Result reads later; the other kinds
  // are needed only by the child.
  if (options.output != ChildOutput::kCaptured) ::close(out_fd);
  // Negative where the call fails; WaitFor then checks at short intervals instead.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (!options.input.empty()) Feed(options.input);
  if (!options.keep_input_open) CloseInput();
}

Child::~Child() {
  if (!ended_) {
    ::kill(pid_, SIGKILL);
    Result();
  }
  CloseFd(&pidfd_);
  CloseFd(&input_);
  CloseFd(&input_read_);
  CloseFd(&output_);
  CloseFd(&errors_);
}

void Child::Feed(std::string_view text) {
  while (!text.empty() && input_ >= 0) {
    const ssize_t w = ::write(input_, text.data(), text.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // it ended, or closed its input
    text.remove_prefix(static_cast<std::size_t>(w));
  }
}

void Child::CloseInput() { CloseFd(&input_); }

// Once reaped, the process number may belong to another process, so nothing is sent.
void Child::Signal(int signal) {
  if (!ended_) ::kill(pid_, signal);
}

void Child::Reaped(int wait_status) {
  ended_ = true;
  status_ = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// Doesn't block: WNOHANG gives 0 while the child runs. The call that finds it ended also reaps it
// and records its status.
bool Child::Ended() {
  if (ended_) return true;
  int wait_status = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &wait_status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (r == pid_) Reaped(wait_status);
  return ended_;
}

bool Child::WaitFor(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!Ended()) {
    const auto left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left * 1000) + 1);
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  return true;
}

// Waits without a time limit, and may be called again: the status is kept and the outputs are
// reread from their start.
ProcessResult Child::Result() {
  if (!ended_) {
    int wait_status = 0;
    while (::waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {
    }
    Reaped(wait_status);
  }
  ProcessResult result;
  result.status = status_;
  if (output_ >= 0) result.output = ReadAll(output_);
  result.errors = ReadAll(errors_);
  return result;
}

// Waits for the child before closing the input, so a child that reads to the end of its input
// needs CloseInput first. What is returned is taken out of the pipe; a second call gives nothing.
std::string Child::UnreadInput() {
  Result();
  CloseInput();
  // Nothing writes any more, so the read ends at what is left.
  std::string left;
  Drain(input_read_, &left);
  return left;
}

}  // namespace bbs::testing
