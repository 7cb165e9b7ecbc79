// Runs the built klav as a user would: in a directory of its own, with the
// arguments given, standard input from /dev/null (or a file) and standard
// output into a pipe, and hands back the exit status and every byte of
// standard output. TempDir makes and removes such a directory.
#pragma once

#include <string>
#include <vector>

namespace klav::testing {

struct ProcessResult {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string out;  // standard output
};

struct ProcessOptions {
  std::string stdin_path = "/dev/null";
  long file_size_limit = -1;  // RLIMIT_FSIZE in bytes, -1: none
  int signal_after_ms = 0;    // send signal_to_send after this long (0: never)
  int signal_to_send = 0;
  bool unprivileged = false;  // when run as root, drop to nobody first
};

ProcessResult run_klav(const std::string& dir, const std::vector<std::string>& args,
                       const ProcessOptions& options = {});

// In a child process: becomes the built klav with these arguments.
[[noreturn]] void exec_klav(const std::vector<std::string>& args);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string at(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& data) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  void make_dir(const std::string& name) const;

 private:
  std::string path_;
};

// A named pipe in a directory that the test feeds. It is held open for
// reading and writing, so that neither end's open waits for the other, until
// close() ends the data.
class FedPipe {
 public:
  FedPipe(const TempDir& dir, const std::string& name);
  ~FedPipe() { close(); }
  FedPipe(const FedPipe&) = delete;
  FedPipe& operator=(const FedPipe&) = delete;

  bool ok() const { return handle_ >= 0; }
  bool feed(const std::string& bytes);  // all of them written
  void close();

 private:
  int handle_ = -1;
};

}  // namespace klav::testing
