/*
 * Keeps an in-memory file system, keyboard, signals and standard output, so that tests can script
 * what a run meets. Opening a path turns it into a handle that holds the path and a position;
 * reads and writes then look the file up again by that path, so it must stay in the table while a
 * handle is open. Keys and signals, from the test or set to fire on reads and waits, set a wakeup
 * flag that makes reads and waits for a writer return as interrupted. Writes beside the run come
 * in pairs, a start and then a finish, and a pair out of order throws.
 */
#include "fake_platform.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/posix_device_paths.h"

namespace klav {

namespace {

// The root ends the climb: "/a/b" gives "/a", while "/a", "/" and a name without a slash all give
// "/".
std::string parent_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// A path as the files are kept: from the root, a relative one taken from
// the working directory, "." and ".." gone.
std::string FakePlatform::absolute(const std::string& path) const {
  if (!path.empty() && path.front() == '/') return path;
  // A path from the root of a drive, on a host with drive letters.
  if (path.size() >= 3 && path[1] == ':' && path[2] == '/') return path;
  std::vector<std::string> parts;
  std::size_t start = 0;
  const std::string full = cwd + "/" + path;
  // The loop goes one step past the last character, so that the part after the final slash is
  // handled too. With cwd "/work", the path "../a/./b" drops "work" at "..", skips "." and gives
  // "/a/b".
  for (std::size_t i = 0; i <= full.size(); ++i) {
    if (i < full.size() && full[i] != '/') continue;
    const std::string part = full.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." at the root stays at the root.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  return result.empty() ? "/" : result;
}

FakePlatform::FakePlatform() {
  directories_.insert("/");
  add_directory(cwd);
}

FakeFile& FakePlatform::add_file(const std::string& path, std::string data) {
  // Adding a path a second time replaces its data and gives it a new inode, but leaves the other
  // settings of the entry, such as its faults, as they were.
  FakeFile& file = files_[path];
  file.data = std::move(data);
  file.inode = next_inode_++;
  return file;
}

FakeFile& FakePlatform::add_device(const std::string& path, std::string input, FileKind kind) {
  FakeFile& device = add_file(path, std::move(input));
  device.kind = kind;
  return device;
}

void FakePlatform::add_directory(const std::string& path) {
  // Enters the parents as well, as the existence checks look up a parent by its full path. The
  // root is not entered here, so the constructor does it first.
  for (std::string dir = path; dir != "/"; dir = parent_of(dir)) directories_.insert(dir);
}

std::vector<std::string> FakePlatform::command_words() {
  // The keys go through the listener before the words are handed over, so a listener must be set
  // by then to see them; without one they are all kept.
  for (const std::string& key : keys_at_start) press(key);
  return words;
}

void FakePlatform::press(const std::string& key) {
  const KeyAction action = key_listener_ ? key_listener_->key_pressed(key) : KeyAction::keep;
  if (action == KeyAction::keep) kept_keys.push_back(key);
  // Sets both flags: the next read returns as interrupted, and a wait for a reader ends without
  // firing its own signal.
  if (action == KeyAction::take_out_and_wake) wakeup_ = ending_ = true;
}

void FakePlatform::wait_a_moment() {
  ++moments_waited;
  // Runs before the queue is looked at, so a key it adds can be pressed in this same moment.
  if (while_paused) while_paused();
  if (keys_while_paused.empty()) return;
  const std::string key = keys_while_paused.front();
  keys_while_paused.erase(keys_while_paused.begin());
  // An empty entry is a moment in which no key comes: with "" and "x" queued, x is pressed in the
  // second moment.
  if (!key.empty()) press(key);
}

SignalMeaning meaning_of(FakeSignal signal) {
  switch (signal) {
    case FakeSignal::interrupt:
      return SignalMeaning::break_run;
    case FakeSignal::suspend:
      return SignalMeaning::suspend;
    case FakeSignal::resume:
      return SignalMeaning::continued;
    case FakeSignal::resize:
      return SignalMeaning::resized;
    default:
      return SignalMeaning::stop;
  }
}

void PrintTo(FakeSignal signal, std::ostream* out) {
  // Indexed by the value of the signal, so the order here must follow that of the enumerators.
  static constexpr const char* NAMES[] = {"none", "interrupt", "terminate", "hang_up", "quit",
                                          "suspend", "resume", "resize"};
  *out << NAMES[static_cast<int>(signal)];
}

// As the real platform does, the stop is noted before the listener is told.
void FakePlatform::deliver_signal(FakeSignal signal) {
  const SignalMeaning meaning = meaning_of(signal);
  // The first stop wins: a hang_up after a terminate leaves the cause at terminate. The cast needs
  // both enums to give the same stop the same number.
  if (meaning == SignalMeaning::stop && stop_cause_ == StopCause::none) stop_cause_ = static_cast<StopCause>(signal);
  if (listener_) listener_->signal_caught(meaning);
  wakeup_ = true;
  if (meaning == SignalMeaning::break_run || meaning == SignalMeaning::stop) ending_ = true;
}

Reason FakePlatform::missing_reason(const std::string& path) const {
  // With "/a" present and "/a/b" absent, "/a/b" is not_found, while "/a/b/c" is path_not_found.
  return directories_.count(parent_of(path)) ? Reason::not_found : Reason::path_not_found;
}

OpenResult FakePlatform::open_existing(const std::string& name) {
  const std::string path = absolute(name);
  if (directories_.count(path)) return OpenResult{-1, Reason::is_directory, FileKind::directory};
  auto found = files_.find(path);
  if (found == files_.end()) return OpenResult{-1, missing_reason(path)};
  // Counted before the fault is looked at, so refused opens of a file count as well.
  ++found->second.opens;
  if (found->second.open_fault != Reason::ok) return OpenResult{-1, found->second.open_fault};
  const int handle = next_handle_++;
  handles_[handle] = Handle{path, 0};
  return OpenResult{handle, Reason::ok, found->second.kind};
}

OpenResult FakePlatform::open_for_reading(const std::string& path) { return open_existing(path); }

OpenResult FakePlatform::open_for_writing(const std::string& path) { return open_existing(path); }

OpenResult FakePlatform::create_file(const std::string& name) {
  const std::string path = absolute(name);
  if (!directories_.count(parent_of(path))) return OpenResult{-1, Reason::path_not_found};
  if (create_fault != Reason::ok) return OpenResult{-1, create_fault};
  if (files_.count(path)) return OpenResult{-1, Reason::other};
  add_file(path);
  // The file is already in the table here and stays there, although the open fails. Each entry of
  // the list serves one creation.
  if (!made_then_refused.empty()) {
    const Reason reason = made_then_refused.front();
    made_then_refused.erase(made_then_refused.begin());
    return OpenResult{-1, reason, FileKind::regular, true};
  }
  OpenResult opened = open_existing(path);
  opened.made = true;
  return opened;
}

Reason FakePlatform::remove_file(const std::string& path) {
  return files_.erase(absolute(path)) ? Reason::ok : Reason::not_found;
}

bool FakePlatform::ready_to_read(int handle) {
  const auto open = handles_.find(handle);
  // A handle that is not open counts as ready.
  return open == handles_.end() || !files_.at(open->second.path).waits;
}

IoResult FakePlatform::read(int handle, char* buffer, std::size_t size) {
  Handle& open = handles_.at(handle);
  FakeFile& file = files_.at(open.path);
  // Zero means no limit on a single read.
  if (file.max_read) size = std::min(size, file.max_read);
  if (file.read_fault != Reason::ok) {
    if (open.position >= file.read_fault_at) return IoResult{0, file.read_fault};
    // Cuts the read short at the fault, so the bytes before it still arrive: with the fault at 10
    // and the position at 8, a read of 4 gets 2 bytes and the next one fails.
    size = std::min(size, file.read_fault_at - open.position);
  }
  // A device loses its bytes as they are read and its position does not move, so an empty buffer
  // is its end; a regular file ends by position.
  const bool drained = file.is_device() ? file.data.empty() : open.position >= file.data.size();
  if (drained && file.signal_when_drained != FakeSignal::none) {
    // The exchange clears the signal before it is delivered, so it fires once. As the wakeup flag
    // is tested just below, it interrupts this very read.
    deliver_signal(std::exchange(file.signal_when_drained, FakeSignal::none));
    if (file.then_signal != FakeSignal::none) deliver_signal(std::exchange(file.then_signal, FakeSignal::none));
  }
  if (wakeup_) return IoResult{0, Reason::interrupted};
  ++open.reads;
  // Keyed by the count of this handle's reads, in which interrupted ones are not included. The
  // wakeup test is already past, so this read still returns its bytes, and a wakeup caused here
  // shows in the next one.
  if (auto key = file.keys_after_read.find(open.reads); key != file.keys_after_read.end()) press(key->second);
  if (auto signal = file.signals_after_read.find(open.reads); signal != file.signals_after_read.end()) {
    deliver_signal(signal->second);
  }
  if (file.is_device()) {
    // A device hands over its input once.
    const std::size_t count = std::min(size, file.data.size());
    std::copy_n(file.data.begin(), count, buffer);
    file.data.erase(0, count);
    return IoResult{count, Reason::ok};
  }
  const std::size_t count = std::min(size, file.data.size() - std::min(open.position, file.data.size()));
  std::copy_n(file.data.begin() + static_cast<std::ptrdiff_t>(open.position), count, buffer);
  open.position += count;
  return IoResult{count, Reason::ok};
}

IoResult FakePlatform::write(int handle, const char* data, std::size_t size) {
  Handle& open = handles_.at(handle);
  FakeFile& file = files_.at(open.path);
  const bool faulty = file.write_fault != Reason::ok;
  if (faulty && open.position >= file.write_fault_at) return IoResult{0, file.write_fault};
  // The nearer of the two ends bounds the write; which of them was reached decides the reason
  // given at the end.
  const std::size_t limit = faulty ? std::min(file.capacity, file.write_fault_at) : file.capacity;
  const std::size_t space_left = limit > open.position ? limit - open.position : 0;
  const std::size_t taken = file.is_device() ? file.data.size() : open.position;
  // How much more the reader accepts, reckoned against all it has had: a device's whole data, or
  // the position in a regular file.
  const std::size_t reader_takes_now = file.reader_takes > taken ? file.reader_takes - taken : 0;
  const std::size_t count = std::min({size, space_left, reader_takes_now});
  if (count > 0) {
    if (file.is_device()) {
      file.data.append(data, count);
    } else {
      if (file.data.size() < open.position + count) file.data.resize(open.position + count);
      std::copy_n(data, count, file.data.begin() + static_cast<std::ptrdiff_t>(open.position));
      open.position += count;
    }
    ++file.writes;
  }
  if (count == size) return IoResult{count, Reason::ok};
  // The reader is the cause only when it stopped the write before space ran out. At position 90
  // with capacity 100 and a reader that takes 95, a write of 20 moves 5 bytes and would wait; if
  // the reader takes 100 or more, it moves 10 and ends with no_space.
  if (count == reader_takes_now && count < space_left) return IoResult{count, Reason::would_wait};
  return IoResult{count, faulty && open.position >= file.write_fault_at ? file.write_fault : Reason::no_space};
}

Reason FakePlatform::wait_writable(int handle) {
  FakeFile& file = files_.at(handles_.at(handle).path);
  ++file.waits_for_reader;
  if (!ending_ && !wakeup_ && file.signal_when_waiting != FakeSignal::none) {
    const FakeSignal signal = std::exchange(file.signal_when_waiting, FakeSignal::none);
    const std::size_t after = file.takes_after_signal;
    const std::size_t taken = file.is_device() ? file.data.size() : handles_.at(handle).position;
    // The largest size_t stands for a reader without limit and is passed on as it is, since adding
    // to it would wrap. Otherwise the allowance counts from now: 5 taken and 3 after the signal
    // gives 8.
    file.reader_takes = after == static_cast<std::size_t>(-1) ? after : taken + after;
    deliver_signal(signal);
  }
  if (ending_ || wakeup_) return Reason::interrupted;
  if (file.reader_takes == static_cast<std::size_t>(-1)) return Reason::ok;
  // Nothing is left that could let the write go on, so the test fails at once instead of looping.
  throw std::logic_error("a write waits for a reader for good");
}

void FakePlatform::start_write(int handle, const char* data, std::size_t size) {
  if (started_write_.data != nullptr) throw std::logic_error("a write started while another is under way");
  // Only the pointer is kept, so the buffer must stay alive and unchanged until finish_write,
  // which does the actual write and reports its result. A null pointer marks that no write is
  // under way, so data must not be null.
  started_write_ = {handle, data, size};
  ++writes_beside;
}

IoResult FakePlatform::finish_write() {
  if (started_write_.data == nullptr) throw std::logic_error("no write under way");
  const StartedWrite started = std::exchange(started_write_, StartedWrite{});
  return write(started.handle, started.data, started.size);
}

void FakePlatform::write_stdout(const char* data, std::size_t size) {
  if (started_stdout_write_.data != nullptr) {
    throw std::logic_error("standard output written while a write of it is under way");
  }
  standard_output.append(data, size);
}

void FakePlatform::start_stdout_write(const char* data, std::size_t size) {
  if (started_stdout_write_.data != nullptr) throw std::logic_error("a write started while another is under way");
  // Has its own slot, so a write to a file and one to standard output can be under way together.
  started_stdout_write_ = {1, data, size};
  ++stdout_writes_beside;
}

void FakePlatform::finish_stdout_write() {
  if (started_stdout_write_.data == nullptr) throw std::logic_error("no write under way");
  const StartedWrite started = std::exchange(started_stdout_write_, StartedWrite{});
  standard_output.append(started.data, started.size);
}

Reason FakePlatform::truncate(int handle) {
  Handle& open = handles_.at(handle);
  FakeFile& file = files_.at(open.path);
  // Cuts at the handle's position, not at zero; a position beyond the end would lengthen the data
  // with zero bytes.
  file.data.resize(open.position);
  file.truncated = true;
  return Reason::ok;
}

Reason FakePlatform::close(int handle) {
  auto found = handles_.find(handle);
  const Reason reason = files_.at(found->second.path).close_fault;
  // The handle is gone even when a close fault is reported, so a second close of it is not
  // allowed.
  handles_.erase(found);
  return reason;
}

// The devices of a Linux host, as the tests name their files.
std::string FakePlatform::device_path(std::string_view device) { return posix_device_path(device); }

FileIdentity FakePlatform::identify(const std::string& name) {
  const std::string path = absolute(name);
  // Directories all share the same numbers, so only files can be told apart by inode.
  if (directories_.count(path)) return FileIdentity{true, FileKind::directory, 1, 0};
  auto found = files_.find(path);
  if (found == files_.end()) return FileIdentity{};
  return FileIdentity{true, found->second.kind, 1, found->second.inode};
}

FileIdentity FakePlatform::identify_handle(int handle) { return identify(handles_.at(handle).path); }

bool FakePlatform::list_directory(const std::string& name, std::vector<std::string>& names) {
  const std::string path = absolute(name);
  if (!directories_.count(path)) return false;
  names = {".", ".."};
  // The root already ends in a slash; a second one would match no entry.
  const std::string prefix = path.back() == '/' ? path : path + "/";
  auto add_child = [&](const std::string& entry) {
    // Lets through direct children only: for "/a", the entry "/a/b" gives "b", while "/a/b/c" and
    // "/ab" are passed over. The size test keeps the root out of its own listing.
    if (entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0 &&
        entry.find('/', prefix.size()) == std::string::npos) {
      names.push_back(entry.substr(prefix.size()));
    }
  };
  for (const std::string& dir : directories_) add_child(dir);
  for (const auto& [name, file] : files_) add_child(name);
  return true;
}

}  // namespace klav
