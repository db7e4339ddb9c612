// Ftp_connection fetches one file, or the listing of one directory, with the classic
// active-mode FTP dialogue on a Line_connection:
//   greeting 220 -> USER -> PASS (skipped when USER is answered 2xx) -> CWD per directory ->
//   PORT (a data listener of our own) -> TYPE a -> RETR file, or LIST -> QUIT once both the
//   final transfer reply and the close of the data connection have come, in either order ->
//   the server closes the control connection -> success.
// Continuation lines ("123-...") and preliminary replies (below 200) are skipped. On success
// the received buffer holds the raw bytes of the file or listing; nothing is converted.
//
// The URL gives the login ("ftp://user:password@host/", anonymous otherwise), the directories
// and the file: "ftp://h/pub/doc/readme" changes into pub and doc and retrieves readme;
// "ftp://h/pub/" lists pub; anything after a ";" in the path is ignored. Path pieces are
// percent-decoded; a piece that would carry a line end into a command ends the task.
//
// Besides the control socket it owns two sockets, the data listener (from PORT until the
// server connects) and the data connection (until the server closes it); close() closes both
// with the control socket, so every end (success, failure, time-out, cancellation) frees them.
// The data connection is taken only from the server's own address.
// What a server can make us hold is bounded: a reply line by Line_connection::kMax_line_bytes,
// a run of continuation or preliminary lines by kMax_skipped_lines, the data by the read
// limit network_limits().max_document_bytes (the transfer is then cut, as HTTP cuts a page).
//
// Made by Network_task::set_url for scheme code 3; owned by its task; event-loop thread only.
// REQUIRES: the time-out is set before the task is activated (a server that never connects
// back is ended only by it).
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "foundation/ref_list.h"
#include "net/line_connection.h"

namespace orvalis {

// How one control-connection line reads.
struct Ftp_reply_line {
  enum Kind : int {
    reply = 0,         // a final reply: its code is handled
    continuation = 1,  // "123-..." inside a multi-line reply: skipped
    preliminary = 2,   // a code below 200 (such as 150), or no code at all: skipped
  };
  int code = 0;
  Kind kind = preliminary;
};
// The code is the decimal value of the line's first three characters (the digits they begin
// with; 0 when none). Pure, for the dialogue and the fuzz target.
Ftp_reply_line parse_ftp_reply_line(const char* line, int length);

class Ftp_connection : public Line_connection {
 public:
  // What the dialogue waits for.
  enum Ftp_state : int {
    wait_greeting = 0,  // the server's greeting
    wait_user = 1,      // the reply to USER
    wait_login = 2,     // the reply to PASS (or a USER answered 2xx)
    wait_cwd = 3,       // the reply to a CWD
    wait_port = 4,      // the reply to PORT
    wait_type = 5,      // the reply to TYPE
    wait_transfer = 6,  // the reply to RETR or LIST
    wait_quit = 7,      // the server to close after QUIT
    error = 8,          // nothing: the dialogue has failed
  };
  // Most lines skipped (continuations, preliminaries) before one reply.
  static constexpr int kMax_skipped_lines = 1000;
  // The password of an anonymous login, an address by the anonymous-FTP convention.
  static constexpr const char* kAnonymous_password = "orvalis@localhost";

  Ftp_connection(Network_task* client, const Ref_string& url);
  ~Ftp_connection() override;

  // Listener and data socket events are handled here; the rest goes to the base.
  bool handle_event(int message, std::uintptr_t word, std::int64_t lparam) override;
  // Reads the login, the directories and the file from the URL, then looks the host up.
  void start() override;
  // The reply step: skips continuation and preliminary lines, handles one reply.
  void on_received() override;
  // Success after QUIT; a failure at any other moment.
  void on_peer_closed() override;
  void fail() override;
  // The data becomes the received buffer, then the base succeed.
  void succeed() override;
  // Closes the data listener, the data socket and the control connection.
  void close() override;

  int ftp_state() const { return ftp_state_; }
  int listening_socket() const { return listen_socket_; }
  int data_socket() const { return data_socket_; }
  const Ref_string& user() const { return user_; }
  const Ref_string& file() const { return file_; }
  const Ref_list<Ref_string>& directories() const { return directories_; }

 protected:
  // Only the part after the last "@" of the URL's host is looked up.
  Ref_string lookup_host() const override;

 private:
  void set_ftp_state(Ftp_state s);
  // Handles one reply line by the dialogue state.
  void reply_step(int code, const Ref_string& line);
  bool send_command(const Ref_string& command);
  // Opens the data listener and builds the PORT text; false after a reported failure.
  bool prepare_data_listener(Ref_string& port_text);
  void data_event(int fd, unsigned event, int error);
  void accept_data();
  void read_data();
  // The data connection has ended (closed by the server, or cut at the read limit).
  void data_done();
  void close_data_sockets();

  Ref_list<Ref_string> directories_;
  Ftp_state ftp_state_ = wait_greeting;
  int listen_socket_ = -1;
  sockaddr_in listener_address_{};
  int data_socket_ = -1;
  Byte_buffer_handle data_;
  bool transfer_replied_ = false;
  bool data_closed_ = false;
  Ref_string user_;
  Ref_string password_;
  Ref_string type_;
  Ref_string file_;
  int skipped_lines_ = 0;
};

}  // namespace orvalis
