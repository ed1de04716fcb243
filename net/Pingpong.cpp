/*
 * Speaks line-based command and reply protocols over a channel: commands go out ended by CR LF,
 * and replies come back as Reply objects under size and time limits. Commands go one at a time,
 * several in one write with the replies read later, or as a batch whose replies are read at once
 * and kept in ahead_ until TakeAhead asks for them. Replies are read through ReadLine and its
 * single buffer, so they must be read in the order the commands went out. The log callbacks get
 * masked text.
 */
#include "net/Pingpong.h"

#include <cctype>

#include "net/Limits.h"
#include "net/NetError.h"

namespace net {
namespace {

bool StartsWithCode(const std::string& line) {
  return line.size() >= 3 && isdigit(static_cast<unsigned char>(line[0])) &&
         isdigit(static_cast<unsigned char>(line[1])) && isdigit(static_cast<unsigned char>(line[2]));
}

// Adds a line to a reply, within the bound on a reply's size and, while a batch is read ahead
// (ahead_held not null), the bound on the batch's.
void AddLine(Reply& reply, std::string line, size_t& held, size_t* ahead_held) {
  // Counted before the line is stored, so a reply that breaks the limit is given up without
  // growing further.
  held += line.size() + kTextCost;
  if (held > kMaxReplyBytes) {
    throw NetError(NetErrorKind::Protocol, "Server reply too long (over " + LimitText(kMaxReplyBytes) + ")");
  }
  if (ahead_held) {
    *ahead_held += line.size() + kTextCost;
    if (*ahead_held > kMaxAheadBytes) {
      throw NetError(NetErrorKind::Protocol,
                     "Server replies to the commands sent ahead too long (over " + LimitText(kMaxAheadBytes) + ")");
    }
  }
  reply.lines.push_back(std::move(line));
}

}  // namespace

const std::string& Reply::last_line() const {
  static const std::string empty;
  return lines.empty() ? empty : lines.back();
}

std::string Reply::text() const {
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

bool HasLineBreakOrNul(const std::string& text) {
  // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the string
  // would end before it.
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

namespace {

// The lines as they go on the wire, each ended by CR LF; none is sent when one holds a line break.
std::string WireLines(const std::vector<std::string>& lines) {
  std::string wire;
  for (const std::string& line : lines) {
    if (HasLineBreakOrNul(line)) {
      throw NetError(NetErrorKind::Local, "Command refused: it contains a line break or NUL character");
    }
    wire += line + "\r\n";
  }
  return wire;
}

}  // namespace

void Pingpong::AddSecret(const std::string& secret) {
  // Very short secrets would blank out ordinary text; those are masked by the caller's log_text.
  if (secret.size() >= 3) secrets_.push_back(secret);
}

// Secrets are replaced in the order they were added, each pass working on the result of the one
// before. With the secret "abc", "PASS abc" becomes "PASS *hidden*". The search resumes after the
// match, and AddSecret's minimum length guarantees that it moves forward.
std::string Pingpong::Mask(const std::string& line) const {
  // One pass per secret, copying as it goes: a line made of nothing but the secret stays linear.
  std::string out = line;
  for (const std::string& secret : secrets_) {
    size_t at = out.find(secret);
    if (at == std::string::npos) continue;
    std::string masked;
    size_t from = 0;
    for (; at != std::string::npos; at = out.find(secret, from)) {
      masked.append(out, from, at - from);
      masked += "*hidden*";
      from = at + secret.size();
    }
    masked.append(out, from, std::string::npos);
    out = std::move(masked);
  }
  return out;
}

void Pingpong::Send(const std::string& line, const std::string* log_text) {
  // Built before any state changes, so a refused line leaves the stored answers and the waiting
  // log lines as they were.
  const std::string wire = WireLines({line});
  if (!channel_) throw NetError(NetErrorKind::Io, "Not connected");
  // A directly sent command ends the read-ahead sequence, so answers still stored are dropped.
  // Sent lines not yet logged are shown first to keep the log in sending order.
  ahead_.clear();
  ShowSentLines(unseen_sent_.size());
  if (on_send) on_send(Mask(log_text ? *log_text : line));
  channel_->WriteAll(wire);
}

void Pingpong::SendTogether(const std::vector<std::string>& lines) {
  const std::string together = WireLines(lines);
  if (!channel_) throw NetError(NetErrorKind::Io, "Not connected");
  ahead_.clear();
  ShowSentLines(unseen_sent_.size());
  // Queued for the log instead of shown at once; ReadReply releases one line per reply, so each
  // command is logged just before a reply is read.
  for (const std::string& line : lines) unseen_sent_.push_back(Mask(line));
  channel_->WriteAll(together);
}

void Pingpong::ShowSentLines(size_t count) {
  for (; count > 0 && !unseen_sent_.empty(); --count) {
    if (on_send) on_send(unseen_sent_.front());
    unseen_sent_.pop_front();
  }
}

bool Pingpong::ReplyWithin(int timeout_ms) {
  if (!channel_) throw NetError(NetErrorKind::Io, "Not connected");
  // Bytes already buffered count without waiting, even if they do not yet make a whole line.
  return buffer_.size() > start_ || channel_->ReadableWithin(timeout_ms);
}

// Writes the whole batch at once, then reads its replies without logging them; TakeAhead logs each
// pair when the command's turn comes. The answers collect in a local queue, so a throw on the way
// leaves ahead_ empty.
void Pingpong::SendAhead(const std::vector<std::string>& lines, const Fits& fits, const std::string& closing) {
  ahead_.clear();
  ShowSentLines(unseen_sent_.size());
  if (lines.empty()) return;
  if (!channel_) throw NetError(NetErrorKind::Io, "Not connected");
  std::vector<std::string> sent = lines;
  if (!closing.empty()) sent.push_back(closing);
  channel_->WriteAll(WireLines(sent));
  std::deque<AnsweredLine> answered;
  quiet_ = true;
  ahead_held_ = 0;
  try {
    for (const std::string& line : sent) {  // each reply within the I/O time-out, as one by one
      AnsweredLine entry{line, {ReadReply()}};
      while (entry.replies.back().positive_preliminary()) entry.replies.push_back(ReadReply());
      // Only the final reply is judged; preliminary ones before it are kept but not passed to
      // fits.
      if (fits && !fits(line, entry.replies.back())) {
        throw NetError(NetErrorKind::Protocol, "The server's reply to " + Mask(line) + " sent ahead does not fit it: " +
                                                   Mask(entry.replies.back().last_line()));
      }
      answered.push_back(std::move(entry));
    }
    // Leftover bytes would be read as the answer to the next command and shift every later reply
    // by one.
    if (buffer_.size() > start_) {
      throw NetError(NetErrorKind::Protocol, "The server sent more replies than commands were sent ahead");
    }
  } catch (...) {
    quiet_ = false;
    throw;
  }
  quiet_ = false;
  // The closing line's reply is read and checked like the others, then dropped, so TakeAhead does
  // not offer it.
  if (!closing.empty()) answered.pop_back();
  ahead_ = std::move(answered);
}

const Reply* Pingpong::TakeAhead(const std::string& line) {
  if (ahead_.empty()) return nullptr;
  // Answers are handed out strictly in sending order. After A and B went ahead, asking for B first
  // returns null and discards both.
  if (ahead_.front().line != line) {
    ahead_.clear();
    return nullptr;
  }
  AnsweredLine entry = std::move(ahead_.front());
  ahead_.pop_front();
  if (on_send) on_send(Mask(entry.line));
  if (on_receive) {
    for (const Reply& reply : entry.replies) {
      for (const std::string& reply_line : reply.lines) on_receive(Mask(reply_line));
    }
  }
  // Stored in last_ as after a normal read, so the returned pointer shows new content once another
  // reply is read.
  last_ = std::move(entry.replies.back());
  return &last_;
}

std::string Pingpong::ReadLine() {
  if (!channel_) throw NetError(NetErrorKind::Io, "Not connected");
  size_t scanned = start_;  // bytes before this hold no line feed
  for (;;) {
    const size_t end = buffer_.find('\n', scanned);
    if (end != std::string::npos) {
      std::string line = buffer_.substr(start_, end - start_);
      start_ = end + 1;
      if (start_ == buffer_.size()) ClearBuffer();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // Reached only when the buffer holds no line feed, so this bounds an unfinished line, not
    // several short ones waiting together.
    if (buffer_.size() - start_ > kMaxReplyLine)
      throw NetError(NetErrorKind::Protocol, "Server sent an over-long line");
    if (start_ > 0) {
      buffer_.erase(0, start_);
      start_ = 0;
    }
    // Set after the erase, which moves the offsets. The next search covers only new bytes, so a
    // line arriving in tiny pieces is not rescanned from its start.
    scanned = buffer_.size();
    CheckDeadline();
    char chunk[4096];
    const size_t n = channel_->ReadSome(chunk, sizeof chunk);
    if (n == 0) throw NetError(NetErrorKind::Closed, "Connection closed by the server");
    buffer_.append(chunk, n);
  }
}

void Pingpong::RefuseReadAhead(const std::string& command) {
  const bool injected = buffer_.size() > start_;
  // Cleared in either case, so no plain-text bytes can later be read as a reply from inside the
  // TLS session.
  ClearBuffer();
  if (injected) {
    throw NetError(NetErrorKind::Protocol, "The server sent data after its reply to " + command +
                                               ", before TLS started; the connection is closed");
  }
}

Pingpong::Deadline::Deadline(Pingpong& pingpong) : pingpong_(pingpong) {
  // Only the outermost Deadline sets a limit; nested ones share it. The depth is raised before the
  // early returns because the destructor lowers it in every case.
  if (pingpong_.deadline_depth_++ > 0 || !pingpong_.channel_) return;
  Socket& socket = pingpong_.channel_->socket();
  const int limit_ms = socket.timeouts().io_ms;
  if (limit_ms <= 0) return;
  pingpong_.deadline_ms_ = SteadyNowMs() + limit_ms;
  pingpong_.deadline_message_ = "The server's reply did not end within " + SecondsText(limit_ms);
  socket.set_deadline(pingpong_.deadline_ms_, pingpong_.deadline_message_);
}

Pingpong::Deadline::~Deadline() {
  if (--pingpong_.deadline_depth_ > 0) return;
  pingpong_.deadline_ms_ = 0;
  if (pingpong_.channel_) pingpong_.channel_->socket().set_deadline(0);
}

void Pingpong::CheckDeadline() const {
  // Waits end at the deadline by themselves; this catches a server that never lets them wait.
  if (deadline_ms_ > 0 && SteadyNowMs() >= deadline_ms_) throw NetError(NetErrorKind::Timeout, deadline_message_);
}

// Reads one whole reply into last_, which changes only on success. The returned reference is
// therefore overwritten by the next reply. For POP3 only the status line is read, giving code 1
// for +OK and 0 for -ERR.
const Reply& Pingpong::ReadReply() {
  Deadline deadline(*this);
  Reply reply;
  size_t held = 0;
  if (!quiet_) ShowSentLines(1);  // the line this reply answers, when it went together with others
  std::string first = ReadLine();
  if (on_receive && !quiet_) on_receive(Mask(first));
  AddLine(reply, first, held, quiet_ ? &ahead_held_ : nullptr);
  if (style_ == ReplyStyle::Pop3) {
    if (first.compare(0, 3, "+OK") == 0) {
      reply.code = 1;
    } else if (first.compare(0, 4, "-ERR") == 0) {
      reply.code = 0;
    } else {
      throw NetError(NetErrorKind::Protocol, "Unexpected reply: " + Mask(first));
    }
    last_ = std::move(reply);
    return last_;
  }
  if (!StartsWithCode(first)) throw NetError(NetErrorKind::Protocol, "Unexpected reply: " + Mask(first));
  reply.code = std::stoi(first.substr(0, 3));
  if (first.size() > 3 && first[3] == '-') {
    // Multi-line: ends with a line that starts with the same code followed by a blank (or nothing).
    const std::string code = first.substr(0, 3);
    for (;;) {
      std::string line = ReadLine();
      if (on_receive && !quiet_) on_receive(Mask(line));
      // After "250-first", the line "250-more" continues the reply, while "250 done" or a bare
      // "250" ends it; "2500" does not.
      const bool last = line.compare(0, 3, code) == 0 && (line.size() == 3 || line[3] == ' ');
      AddLine(reply, std::move(line), held, quiet_ ? &ahead_held_ : nullptr);
      if (last) break;
    }
  }
  last_ = std::move(reply);
  return last_;
}

const Reply& Pingpong::ReadFinalReply() {
  // Held across the loop, so preliminary replies and the final one share a single time limit
  // instead of each starting a new one.
  Deadline deadline(*this);
  const Reply* reply = &ReadReply();
  while (reply->positive_preliminary()) reply = &ReadReply();
  return *reply;
}

const Reply& Pingpong::Command(const std::string& line, const std::string* log_text) {
  Send(line, log_text);
  // Reads exactly one reply, which may be preliminary; ReadFinalReply is the one that reads on
  // past those.
  return ReadReply();
}

}  // namespace net
