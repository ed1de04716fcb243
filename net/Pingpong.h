#pragma once
// Pingpong: the command/reply dialogue shared by FTP, SMTP and POP3. Sends one command line,
// reads one (possibly multi-line) reply, and reports both to log hooks with secrets masked.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "net/Channel.h"

namespace net {

// One server reply. For FTP and SMTP code is the three-digit code; for POP3 it is 1 for "+OK"
// and 0 for "-ERR". lines holds every line as received, without CR LF.
struct Reply {
  int code = 0;
  std::vector<std::string> lines;
  const std::string& last_line() const;
  std::string text() const;  // the lines joined with "\n"
  bool positive_preliminary() const { return code >= 100 && code < 200; }
  bool positive() const { return code >= 200 && code < 400; }
};

enum class ReplyStyle {
  Numeric,  // FTP and SMTP: "ddd text", multi-line "ddd-" ... "ddd text"
  Pop3,     // "+OK text" / "-ERR text" status lines
};

class Pingpong {
 public:
  explicit Pingpong(ReplyStyle style) : style_(style) {}

  // A new channel starts with an empty read buffer.
  void Attach(Channel* channel) {
    channel_ = channel;
    ClearBuffer();
    ahead_.clear();
    unseen_sent_.clear();
  }
  Channel* channel() const { return channel_; }

  // Called with every command sent and every reply line received, as they are to be logged.
  std::function<void(const std::string& line)> on_send;
  std::function<void(const std::string& line)> on_receive;

  // Any text added here is replaced by "*hidden*" in every line handed to the hooks.
  void AddSecret(const std::string& secret);
  void ClearSecrets() { secrets_.clear(); }
  std::string Mask(const std::string& line) const;

  // Sends line + CR LF. log_text, when given, is what the hook sees instead of the line
  // (e.g. "PASS *hidden*"). Refuses a line holding CR, LF or NUL (NetError kind Local).
  void Send(const std::string& line, const std::string* log_text = nullptr);
  // Sends the lines in one write, for commands whose replies are then read one by one as usual:
  // the hooks see each line just before its first reply is read, as if it were sent then. Any
  // other Send first hands the hooks the lines they have not seen.
  void SendTogether(const std::vector<std::string>& lines);
  // Whether a reply is there to read or starts to come within timeout_ms (0: is there now; a
  // hint: a read after true may still wait). Throws NetError when the operation is aborted.
  bool ReplyWithin(int timeout_ms);
  // Reads the next complete reply. Throws NetError (Closed, Timeout, Aborted, Protocol).
  // A reply over kMaxReplyBytes fails (Protocol); one that takes longer in all than the channel's
  // I/O time-out, however steadily its bytes come, fails as a time-out.
  const Reply& ReadReply();
  // Reads replies until one is not preliminary (1xx), all of them within one deadline.
  const Reply& ReadFinalReply();
  // Send, then ReadReply.
  const Reply& Command(const std::string& line, const std::string* log_text = nullptr);

  // Pipelining, for commands that only ask, or whose effect the caller has decided on whatever
  // comes before them (one round trip for many): sends the lines in one write
  // and reads their final replies in order, without calling the hooks. Each reply then waits for
  // TakeAhead with the same line, in the same order; any other Send drops the waiting replies, so
  // an answer is never used after the dialogue moved on. A failure drops them too.
  // A reply that came twice, or one that never came, puts every later answer in its neighbour's
  // place; so the batch is refused (NetError Protocol, nothing waits, the dialogue is out of step
  // and its session must end) when a final reply does not fit its line (`fits`, when given), when
  // bytes are left after the last reply, or when its replies hold more than kMaxAheadBytes.
  // `closing`, when given, is sent after the lines and its reply checked the same way, then
  // dropped: a command whose reply no line's can be taken for shows that all came in their place.
  using Fits = std::function<bool(const std::string& line, const Reply& reply)>;
  void SendAhead(const std::vector<std::string>& lines, const Fits& fits = {}, const std::string& closing = {});
  // The waiting final reply to `line` when it is the next one: the hooks see the line and the
  // reply's lines as if it were sent now, and it becomes the last reply. nullptr otherwise (the
  // waiting replies are then dropped).
  const Reply* TakeAhead(const std::string& line);
  // One raw line (for POP3 multi-line bodies); the hook is not called.
  std::string ReadLine();
  // The last reply read (empty before the first).
  const Reply& last_reply() const { return last_; }
  // Call before TLS starts on the channel: bytes the server sent after the reply that started it
  // came before the handshake, in plain text, and may have been injected by anyone on the path.
  // They are never used: the connection fails (NetError Protocol) when there are any.
  void RefuseReadAhead(const std::string& command);

  // While one exists, every read shares one deadline (the I/O time-out from its making): for a
  // conversation of several replies that must end in time as a whole.
  class Deadline {
   public:
    explicit Deadline(Pingpong& pingpong);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

   private:
    Pingpong& pingpong_;
  };

 private:
  void ClearBuffer() {
    buffer_.clear();
    start_ = 0;
  }
  void CheckDeadline() const;
  void ShowSentLines(size_t count);

  ReplyStyle style_;
  Channel* channel_ = nullptr;
  std::string buffer_;
  size_t start_ = 0;
  Reply last_;
  std::vector<std::string> secrets_;
  int deadline_depth_ = 0;
  int64_t deadline_ms_ = 0;  // steady clock; 0 none
  std::string deadline_message_;
  // Replies read ahead: every reply to each line (preliminary ones first), in sending order.
  struct AnsweredLine {
    std::string line;
    std::vector<Reply> replies;
  };
  std::deque<AnsweredLine> ahead_;
  std::deque<std::string> unseen_sent_;  // sent together, not yet handed to on_send (masked)
  bool quiet_ = false;                   // reading ahead: the hooks are called when the reply is taken
  size_t ahead_held_ = 0;                // reading ahead: what the batch's replies hold so far
};

// True when text holds CR, LF or NUL: such text must never become part of a command line.
bool HasLineBreakOrNul(const std::string& text);

}  // namespace net
