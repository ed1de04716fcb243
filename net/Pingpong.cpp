#include "net/Pingpong.h"

#include <cctype>

#include "net/NetError.h"

namespace net {
namespace {

bool StartsWithCode(const std::string& line) {
  return line.size() >= 3 && isdigit(static_cast<unsigned char>(line[0])) &&
         isdigit(static_cast<unsigned char>(line[1])) && isdigit(static_cast<unsigned char>(line[2]));
}

// Longest reply line we accept; a server sending more is broken or hostile.
constexpr size_t kMaxLine = 64 * 1024;
// Longest multi-line reply, in lines.
constexpr size_t kMaxReplyLines = 100000;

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
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

void Pingpong::AddSecret(const std::string& secret) {
  // Very short secrets would blank out ordinary text; those are masked by the caller's log_text.
  if (secret.size() >= 3) secrets_.push_back(secret);
}

std::string Pingpong::Mask(const std::string& line) const {
  std::string out = line;
  for (const std::string& secret : secrets_) {
    for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 8)) {
      out.replace(at, secret.size(), "*hidden*");
    }
  }
  return out;
}

void Pingpong::Send(const std::string& line, const std::string* log_text) {
  if (HasLineBreakOrNul(line)) {
    throw NetError(NetErrorKind::Local, "Command refused: it contains a line break or NUL character");
  }
  if (!channel_) throw NetError(NetErrorKind::Io, "Not connected");
  if (on_send) on_send(Mask(log_text ? *log_text : line));
  channel_->WriteAll(line + "\r\n");
}

std::string Pingpong::ReadLine() {
  if (!channel_) throw NetError(NetErrorKind::Io, "Not connected");
  for (;;) {
    const size_t end = buffer_.find('\n', start_);
    if (end != std::string::npos) {
      std::string line = buffer_.substr(start_, end - start_);
      start_ = end + 1;
      if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (buffer_.size() - start_ > kMaxLine) throw NetError(NetErrorKind::Protocol, "Server sent an over-long line");
    if (start_ > 0) {
      buffer_.erase(0, start_);
      start_ = 0;
    }
    char chunk[4096];
    const size_t n = channel_->ReadSome(chunk, sizeof chunk);
    if (n == 0) throw NetError(NetErrorKind::Closed, "Connection closed by the server");
    buffer_.append(chunk, n);
  }
}

const Reply& Pingpong::ReadReply() {
  Reply reply;
  std::string first = ReadLine();
  if (on_receive) on_receive(Mask(first));
  reply.lines.push_back(first);
  if (style_ == ReplyStyle::Pop3) {
    if (first.compare(0, 3, "+OK") == 0) {
      reply.code = 1;
    } else if (first.compare(0, 4, "-ERR") == 0) {
      reply.code = 0;
    } else {
      throw NetError(NetErrorKind::Protocol, "Unexpected reply: " + first);
    }
    last_ = std::move(reply);
    return last_;
  }
  if (!StartsWithCode(first)) throw NetError(NetErrorKind::Protocol, "Unexpected reply: " + first);
  reply.code = std::stoi(first.substr(0, 3));
  if (first.size() > 3 && first[3] == '-') {
    // Multi-line: ends with a line that starts with the same code followed by a blank (or nothing).
    const std::string code = first.substr(0, 3);
    for (;;) {
      std::string line = ReadLine();
      if (on_receive) on_receive(Mask(line));
      reply.lines.push_back(line);
      if (reply.lines.size() > kMaxReplyLines) throw NetError(NetErrorKind::Protocol, "Server reply too long");
      if (line.compare(0, 3, code) == 0 && (line.size() == 3 || line[3] == ' ')) break;
    }
  }
  last_ = std::move(reply);
  return last_;
}

const Reply& Pingpong::Command(const std::string& line, const std::string* log_text) {
  Send(line, log_text);
  return ReadReply();
}

}  // namespace net
