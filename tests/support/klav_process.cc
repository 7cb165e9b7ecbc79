#include "klav_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace klav::testing {

ProcessResult run_klav(const std::string& dir, const std::vector<std::string>& args,
                       const ProcessOptions& options) {
  int out_pipe[2];
  if (::pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(120);
    const int in = ::open(options.stdin_path.c_str(), O_RDONLY);
    if (in < 0) ::_exit(121);
    ::dup2(in, 0);
    ::dup2(out_pipe[1], 1);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    if (options.file_size_limit >= 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.unprivileged && ::geteuid() == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(123);
    }
    // No controlling terminal: the run sees no console.
    ::setsid();
    exec_klav(args);
  }
  ::close(out_pipe[1]);
  ProcessResult result;
  std::thread reader([&] {
    char chunk[65536];
    ssize_t got;
    while ((got = ::read(out_pipe[0], chunk, sizeof chunk)) > 0) result.out.append(chunk, static_cast<std::size_t>(got));
    ::close(out_pipe[0]);
  });
  if (options.signal_after_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(options.signal_after_ms));
    ::kill(pid, options.signal_to_send);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  reader.join();
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

void exec_klav(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = KLAV_BINARY;
  argv.push_back(program.data());
  std::vector<std::string> copies(args);
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(KLAV_BINARY, argv.data());
  ::_exit(122);
}

FedPipe::FedPipe(const TempDir& dir, const std::string& name) {
  if (::mkfifo(dir.at(name).c_str(), 0600) == 0) handle_ = ::open(dir.at(name).c_str(), O_RDWR | O_CLOEXEC);
}

bool FedPipe::feed(const std::string& bytes) {
  return ::write(handle_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

void FedPipe::close() {
  if (handle_ >= 0) ::close(handle_);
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
  return std::filesystem::exists(std::filesystem::symlink_status(at(name), ignored));
}

void TempDir::make_dir(const std::string& name) const { std::filesystem::create_directories(at(name)); }

}  // namespace klav::testing
