// Runs the built klav as a user would: in a directory of its own, with the
// arguments given, standard input from /dev/null (or a file) and standard
// output into a pipe, or both on a terminal of its own, and hands back the
// exit status and every byte of standard output. KlavProcess lets a test
// wait for a text and then send a signal or type a key. TempDir makes and
// removes such a directory.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <string>
#include <thread>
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
  // With a file size limit: SIGXFSZ ignored, as the run is started, or left
  // as a shell leaves it (its default action ends the process).
  bool size_signal_ignored = true;
  long stack_limit = -1;      // RLIMIT_STACK in bytes, -1: as it is
  // Standard output into this file (or FIFO) in place of the pipe; the
  // result then holds nothing of it.
  std::string stdout_path;
  bool unprivileged = false;  // when run as root, drop to nobody first
  // Standard input and output a terminal of 80x25 (TERM=xterm) that the
  // test holds and never answers, in place of stdin_path and the pipe.
  bool on_terminal = false;
};

// The built klav started, its standard output gathered as it comes.
class KlavProcess {
 public:
  KlavProcess(const std::string& dir, const std::vector<std::string>& args, const ProcessOptions& options = {});
  ~KlavProcess();  // a run still going is killed
  KlavProcess(const KlavProcess&) = delete;
  KlavProcess& operator=(const KlavProcess&) = delete;

  // Whether standard output holds text, waiting for it at most milliseconds.
  bool wait_for(const std::string& text, int milliseconds = 10000);
  void send_signal(int signal);
  // Types bytes on the terminal (on_terminal only).
  void type(const std::string& bytes);
  // Whether the run has ended, waiting for its end at most milliseconds
  // (-1: for as long as it takes); standard output is then all there.
  bool wait_end(int milliseconds = 20000);
  // What standard output held so far, and the exit status once ended.
  ProcessResult result();

 private:
  void gather();

  pid_t pid_ = -1;
  int out_ = -1;  // the pipe's or the terminal's end that the test holds
  bool ended_ = false;
  std::mutex mutex_;
  std::condition_variable grown_;
  bool closed_ = false;
  ProcessResult result_;
  std::thread reader_;
};

// Runs klav to its end.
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

// What /proc says of a process: its state letter ('S' asleep, 'T'
// stopped, 'Z' ended and not yet reaped) and its parent; false when there
// is no such process.
struct ProcessStat {
  char state = 0;
  long parent = 0;
};
bool read_process_stat(long pid, ProcessStat& stat);

// A file of size bytes: head at its start, line at every step bytes from
// there on (none for a step of 0), and holes between; false where it could
// not be made.
bool write_sparse(const std::string& path, const std::string& head, const std::string& line, std::uint64_t step,
                  std::uint64_t size);

// The number of the last progress line in text, 0 where there is none.
long last_progress_number(const std::string& text);

}  // namespace klav::testing
