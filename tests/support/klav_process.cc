/*
 * Starts the program under test in a forked child, collects its standard output on a thread of its
 * own, and makes the directories, pipes and files such tests need. The constructor forks, sets the
 * child up and replaces it by exec; the parent keeps one descriptor, which gather() reads until
 * the output ends. The reader thread and the test's calls share result_.out and closed_ under
 * mutex_, and grown_ wakes a waiting wait_for(). An end is collected once by wait_end(), which
 * sets ended_ and joins the reader, so result() is complete after it returns true.
 */
#include "klav_process.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

namespace klav::testing {

namespace {

// In the child, once in its directory: the limits and the user of the
// options.
void limit_child(const ProcessOptions& options) {
  // An ignored signal stays ignored across exec, so with SIGXFSZ ignored a write past the limit
  // fails with an error instead of ending the run.
  if (options.file_size_limit >= 0) {
    if (options.size_signal_ignored) ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.stack_limit >= 0) {
    rlimit limit{static_cast<rlim_t>(options.stack_limit), static_cast<rlim_t>(options.stack_limit)};
    ::setrlimit(RLIMIT_STACK, &limit);
  }
  // A signal whose default action dumps core leaves no file behind.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  // The group goes first: once setuid has given up root, setgid would be refused.
  if (options.unprivileged && ::geteuid() == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(123);
  }
}

}  // namespace

// The child reports a failed setup by its exit code: 120 for the directory, 121 for a stream that
// would not open, 122 for the exec, 123 for the change of user. The reader thread starts after the
// fork and in the parent alone, since exec_klav does not return in the child.
KlavProcess::KlavProcess(const std::string& dir, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  if (options.on_terminal) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = ::forkpty(&out_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(120);
      limit_child(options);
      ::setenv("TERM", "xterm", 1);
      exec_klav(args);
    }
  } else {
    int out_pipe[2];
    if (::pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(120);
      // Opened after the chdir, so a relative stdin_path or stdout_path is taken from dir.
      const int in = ::open(options.stdin_path.c_str(), O_RDONLY);
      if (in < 0) ::_exit(121);
      ::dup2(in, 0);
      if (options.stdout_path.empty()) {
        ::dup2(out_pipe[1], 1);
      } else {
        const int out = ::open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0) ::_exit(121);
        ::dup2(out, 1);
      }
      ::close(out_pipe[0]);
      ::close(out_pipe[1]);
      // Comes after the streams are opened, so that they are opened with the user the test itself
      // runs as, even for an unprivileged run.
      limit_child(options);
      // No controlling terminal: the run sees no console.
      ::setsid();
      exec_klav(args);
    }
    ::close(out_pipe[1]);
    // The parent's copy of the write end has to be closed, or the reader would never see the end
    // of the output.
    out_ = out_pipe[0];
  }
  reader_ = std::thread([this] { gather(); });
}

void KlavProcess::gather() {
  char chunk[65536];
  ssize_t got;
  // A terminal's end reports an error once the run has closed its side.
  while ((got = ::read(out_, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)) {
    if (got <= 0) continue;
    // The lock is taken after the read, not around it, so wait_for() and result() can go on while
    // the reader blocks for more output.
    std::lock_guard<std::mutex> lock(mutex_);
    result_.out.append(chunk, static_cast<std::size_t>(got));
    grown_.notify_all();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  grown_.notify_all();
}

KlavProcess::~KlavProcess() {
  if (!ended_) {
    ::kill(pid_, SIGKILL);
    wait_end(-1);
  }
  // The reader must be done before the descriptor is closed, as it may still be reading from it.
  if (reader_.joinable()) reader_.join();
  ::close(out_);
}

// Searches all the output gathered so far, so a text split over two reads is found, and so is one
// that came before the call. The end of the output also stops the wait; the second search then
// tells whether the text came.
bool KlavProcess::wait_for(const std::string& text, int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return grown_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                         [&] { return closed_ || result_.out.find(text) != std::string::npos; }) &&
         result_.out.find(text) != std::string::npos;
}

void KlavProcess::send_signal(int signal) { ::kill(pid_, signal); }

// On a terminal run out_ is the master side, so what is written here reaches the run as typed
// input.
void KlavProcess::type(const std::string& bytes) {
  if (::write(out_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("the terminal took no keys");
  }
}

// A negative time blocks in waitpid; otherwise the child is polled about every 5 ms, at least once
// even for 0. After the end was collected, further calls skip the loop and return true.
bool KlavProcess::wait_end(int milliseconds) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!ended_) {
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, milliseconds < 0 ? 0 : WNOHANG);
    if (got == pid_) {
      ended_ = true;
      // Without WUNTRACED a stopped run is not reported here and counts as still going.
      if (WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
    } else if (got < 0 && errno != EINTR) {
      return false;
    } else if (milliseconds >= 0) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Standard output is all there once the reader has seen its end.
  if (reader_.joinable()) reader_.join();
  return true;
}

ProcessResult KlavProcess::result() {
  std::lock_guard<std::mutex> lock(mutex_);
  return result_;
}

ProcessResult run_klav(const std::string& dir, const std::vector<std::string>& args,
                       const ProcessOptions& options) {
  KlavProcess run(dir, args, options);
  run.wait_end(-1);
  return run.result();
}

void exec_klav(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = KLAV_BINARY;
  argv.push_back(program.data());
  // execv wants pointers to writable characters, so the arguments are copied; the vector is not
  // changed afterwards, which keeps the pointers valid.
  std::vector<std::string> copies(args);
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(KLAV_BINARY, argv.data());
  ::_exit(122);
}

FedPipe::FedPipe(const TempDir& dir, const std::string& name) {
  // O_CLOEXEC keeps a started run from inheriting this write end, which would hold the pipe open
  // after close().
  if (::mkfifo(dir.at(name).c_str(), 0600) == 0) handle_ = ::open(dir.at(name).c_str(), O_RDWR | O_CLOEXEC);
}

bool FedPipe::feed(const std::string& bytes) {
  return ::write(handle_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

void FedPipe::close() {
  if (handle_ >= 0) ::close(handle_);
  // Makes a second close, such as the destructor's, do nothing.
  handle_ = -1;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "klav-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Give back what a test took away, so that everything can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // A directory is opened up before the iterator steps into it. Links are left out because chmod
    // would change their target, perhaps outside this tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0755);
  }
  ::chmod(path_.c_str(), 0755);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& data) const {
  std::ofstream out(at(name), std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + name);
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(at(name), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::exists(const std::string& name) const {
  std::error_code ignored;
  // Looks at the link itself, so a link whose target is gone still exists here.
  return std::filesystem::exists(std::filesystem::symlink_status(at(name), ignored));
}

void TempDir::make_dir(const std::string& name) const { std::filesystem::create_directories(at(name)); }

bool read_process_stat(long pid, ProcessStat& stat) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // pid (name) state parent ...; the name may hold blanks and parentheses.
  const std::size_t name_end = text.rfind(')');
  return name_end != std::string::npos &&
         std::sscanf(text.c_str() + name_end + 1, " %c %ld", &stat.state, &stat.parent) == 2;
}

bool write_sparse(const std::string& path, const std::string& head, const std::string& line, std::uint64_t step,
                  std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool made = ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size());
  // With step 4 and size 10, line goes to offsets 4 and 8; the ftruncate below then cuts what runs
  // past 10, or extends the file by a hole.
  for (std::uint64_t at = step; made && step > 0 && at < size; at += step) {
    made = ::pwrite(fd, line.data(), line.size(), static_cast<off_t>(at)) == static_cast<ssize_t>(line.size());
  }
  made = made && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  ::close(fd);
  return made;
}

long last_progress_number(const std::string& text) {
  static const std::regex progress("Processing line ([0-9]+)");
  long last = 0;
  // The last match wins, not the largest number: progress for 20 followed by 7 gives 7.
  for (std::sregex_iterator it(text.begin(), text.end(), progress), end; it != end; ++it) {
    last = std::stol((*it)[1].str());
  }
  return last;
}

}  // namespace klav::testing
