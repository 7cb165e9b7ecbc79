// A real terminal for end-to-end tests: a tmux server on a private socket
// running one shell script in a pane of a given size. The script's exit
// code and the terminal settings before and after it are kept; after the
// script the pane waits, so that the screen can be read, and on check_end()
// prints 40 numbered lines to show whether the whole screen scrolls again.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace klav::testing {

class TmuxSession {
 public:
  static bool available();

  TmuxSession(const std::string& dir, const std::string& script, int columns = 80, int rows = 25);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool wait_done(int seconds = 20);
  // At the key prompt, whose first moment throws keys away: the key typed
  // again, a second apart, until the script is done; false after ten.
  bool answer_key_prompt(const std::string& key = "x");
  bool wait_for_text(const std::string& text, int milliseconds = 10000);
  std::vector<std::string> rows();  // the visible rows, trailing blanks dropped
  std::string screen();             // the rows joined by "\n"
  std::string scrollback();         // the history and the rows
  std::string joined_scrollback();  // the same, rows the terminal wrapped joined again
  std::string recorded();           // every byte written to the pane so far
  std::pair<int, int> cursor();     // row and column, counted from 1
  void send_keys(const std::vector<std::string>& keys);
  void resize(int columns, int rows);
  // Closes the pane's terminal, as closing its window does: what runs there
  // gets a hang-up.
  void hang_up();
  std::string exit_code();          // as the script's shell saw it
  bool settings_kept();             // stty -g before and after are the same
  // Prints 40 lines below what the script left and tells whether they
  // scrolled the whole screen: the last shows on the row above the
  // cursor, and the cursor is on the last row.
  bool whole_screen_scrolls();

 private:
  std::string tmux(std::vector<std::string> args);

  std::string dir_;
  std::string socket_;
  int rows_;
};

}  // namespace klav::testing
