#include "common/log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>

#include "common/file_error.h"

Log gLog;

void AppendByteEscape(std::string& out, unsigned char byte) {
  static const char Digits[] = "0123456789abcdef";
  out += "\\x";
  out += Digits[byte >> 4];
  out += Digits[byte & 15];
}

namespace {

const char* const TextExtension = ".txt";
const char* const HtmlExtension = ".html";

struct LevelDescription {
  const char* name;
  const char* cssClass;
};

const LevelDescription LevelTable[LogLevelCount] = {
    {"INFO", "info"},         {"DEBUG", "debug"}, {"TRACE", "trace"}, {"WARNING", "warning"},
    {"ERROR", "error"},       {"CRITICAL", "critical"}, {"GUI", "gui"},
};

// Local time with milliseconds: "yyyy/mm/dd hh:mm:ss.mmm".
void FormatTimeStamp(char* out, std::size_t size) {
  timeval now;
  gettimeofday(&now, nullptr);
  std::time_t seconds = now.tv_sec;
  std::tm local{};
  localtime_r(&seconds, &local);
  std::snprintf(out, size, "%04u/%02u/%02u %02u:%02u:%02u.%03ld",
                static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
                static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
                static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec),
                static_cast<long>(now.tv_usec) / 1000);
}

// The length of the valid UTF-8 sequence that starts the text (1 to 4
// bytes), 0 when its first bytes are none: a stray continuation byte, an
// overlong form, a surrogate, a code point beyond U+10FFFF, a sequence cut
// short. The text ends with a NUL, which no test reads past.
std::size_t Utf8Length(const unsigned char* p) {
  auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  const unsigned char lead = p[0];
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(p[1]) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return p[1] >= low && p[1] <= high && continuation(p[2]) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return p[1] >= low && p[1] <= high && continuation(p[2]) && continuation(p[3]) ? 4 : 0;
  }
  return 0;
}

// Every protocol line is logged, so a message must not be able to add markup
// to the page. The page is declared UTF-8: a byte that is no part of valid
// UTF-8, and a control character (C0, DEL, C1), is written as a visible
// escape such as "\xff", and the page stays valid whatever the interface
// sent.
void AppendEscaped(std::string& out, const char* message) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(message);
  while (*p) {
    const std::size_t length = Utf8Length(p);
    const bool control = *p < 0x20 || *p == 0x7F || (*p == 0xC2 && p[1] < 0xA0);
    if (length == 0 || control) {
      for (std::size_t i = 0; i < (length == 0 ? 1 : length); ++i) AppendByteEscape(out, p[i]);
      p += length == 0 ? 1 : length;
      continue;
    }
    switch (*p) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out.append(reinterpret_cast<const char*>(p), length); break;
    }
    p += length;
  }
}

// Why the log file cannot be opened or written, in the user's words where
// the system's would mislead.
const char* FileErrorReason(int error) {
  if (error == ENXIO) return "a pipe without a reader";
  if (error == EAGAIN || error == EWOULDBLOCK) return "its reader does not keep up";
  return std::strerror(error);
}

// Writing to a pipe whose reader has gone raises SIGPIPE, which would end the
// program. While the log writes to a pipe the signal is held back for the
// writing thread, and one that the writes raised is taken before it is let
// through again; the write itself then fails with EPIPE.
class PipeSignalHold {
 public:
  explicit PipeSignalHold(bool active) : active_(active) {
    if (!active_) return;
    sigemptyset(&pipeSignal_);
    sigaddset(&pipeSignal_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal_, &previous_);
  }
  ~PipeSignalHold() {
    if (!active_) return;
    sigset_t pending;
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      const timespec noWait = {0, 0};
      sigtimedwait(&pipeSignal_, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  PipeSignalHold(const PipeSignalHold&) = delete;
  PipeSignalHold& operator=(const PipeSignalHold&) = delete;

 private:
  bool active_;
  sigset_t pipeSignal_;
  sigset_t previous_;
};

}  // namespace

Log::Log()
    : styleSheetPath("html/style.css"),
      scriptPath("html/logchess.js"),
      file(nullptr),
      text(0),
      enabled(1),
      withPid(0) {}

Log::~Log() { Close(); }

bool Log::Open(i32 levelMask, i32 format, i32 withPidIn) {
  std::lock_guard<std::mutex> guard(lock);
  CloseLocked();
  levels.clear();
  for (i32 i = 0; i < LogLevelCount; ++i) {
    LogLevelInfo info;
    info.enabled = 1;
    info.count = 0;
    info.name = LevelTable[i].name;
    info.cssClass = LevelTable[i].cssClass;
    levels.push_back(info);
  }
  text = format == 0;
  withPid = withPidIn != 0;
  enabled = levelMask != 0;
  for (i32 i = 0; i < LogLevelCount; ++i) levels[i].enabled = (levelMask >> i) & 1;
  if (!enabled) return false;

  fileName = "logfile";
  if (withPid) {
    char pid[32];
    std::snprintf(pid, sizeof pid, "_%d", static_cast<int>(getpid()));
    fileName += pid;
  }
  fileName += text ? TextExtension : HtmlExtension;
  // The log never makes the engine wait: opening a named pipe without a
  // reader fails at once instead of waiting for one, and a write that would
  // wait for a reader fails (and ends the log) instead.
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const int fd = open(fileName.c_str(), flags, 0666);
  if (fd < 0) {
    ReportFileError("open log", fileName.c_str(), FileErrorReason(errno));
    return false;
  }
  struct stat status;
  const bool known = fstat(fd, &status) == 0;
  toPipe_ = known && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
  file = fdopen(fd, "w");
  if (!file) {
    ReportFileError("open log", fileName.c_str(), FileErrorReason(errno));
    close(fd);
    return false;
  }
  written_ = 0;
  limited_ = false;
  sizeLimit_ = 0;
  // A file-size limit ends a write that passes it: the log keeps room below
  // it for a line that says it stops and for its closing part.
  rlimit sizeLimit;
  if (known && S_ISREG(status.st_mode) && getrlimit(RLIMIT_FSIZE, &sizeLimit) == 0 &&
      sizeLimit.rlim_cur != RLIM_INFINITY) {
    limited_ = true;
    sizeLimit_ = static_cast<u64>(sizeLimit.rlim_cur);
  }
  reserve_ = LineText(LogError, StopMessage().c_str()).size() + ClosingText(true).size();
  if (!text) {
    std::string head = "<!DOCTYPE HTML>\n<html>\n<head>\n";
    // Messages are written as valid UTF-8, the markup characters and the
    // bytes that are no text escaped.
    head += "<meta charset=\"utf-8\">\n<title>";
    AppendEscaped(head, fileName.c_str());
    head += "</title>\n<link href=\"" + styleSheetPath +
            "\" media=\"screen\" rel=\"stylesheet\" type=\"text/css\" />\n";
    head += "<script type=\"text/javascript\" src=\"" + scriptPath + "\"></script>\n";
    head += "</head>\n<body>\n<table id=\"tablelog\">\n";
    if (limited_ && head.size() + reserve_ > sizeLimit_) {
      // Not even the page's head fits: no log at all.
      ReportFileError("write log", fileName.c_str(), LimitReason().c_str());
      std::fclose(file);
      file = nullptr;
      return false;
    }
    const PipeSignalHold hold(toPipe_);
    PutLocked(head);
    FlushLocked();
  }
  return file != nullptr;
}

void Log::FlushLocked() {
  const int flushed = std::fflush(file);
  const int error = errno;
  if (flushed == 0 && !std::ferror(file)) return;
  // One line says why; the engine goes on without its log.
  ReportFileError("write log", fileName.c_str(), FileErrorReason(error));
  std::fclose(file);
  file = nullptr;
}

std::string Log::LineText(i32 level, const char* message) const {
  const LogLevelInfo& info = levels[level];
  char stamp[64];
  FormatTimeStamp(stamp, sizeof stamp);
  std::string line;
  if (text) {
    char head[128];
    std::snprintf(head, sizeof head, "%s %-10s ", stamp, info.name.c_str());
    line = head;
    line += message;
    line += '\n';
  } else {
    line = "<tr class=\"" + info.cssClass + "\"><th>" + stamp + "</th><td>" + info.name + "</td><td>";
    AppendEscaped(line, message);
    line += "</td></tr>\n";
  }
  return line;
}

std::string Log::ClosingText(bool widest) const {
  std::string closing;
  char number[32];
  for (const LogLevelInfo& info : levels) {
    const unsigned long long count = widest ? ~0ULL : static_cast<unsigned long long>(info.count);
    std::snprintf(number, sizeof number, "%llu", count);
    if (text)
      closing += info.name + " = " + number + "\n";
    else
      closing += "<tr><th><a href=\"#\" onclick=\"return showLevel('tablelog', '" + info.cssClass +
                 "')\">" + info.name + "</a></th><td>" + number + "</td></tr>\n";
  }
  if (text) return "\n" + closing;
  return "</table>\n<table id=\"logcount\">\n" + closing + "</table>\n</body>\n</html>\n";
}

std::string Log::LimitReason() const {
  return "the file-size limit of " + std::to_string(sizeLimit_) + " bytes is reached";
}

std::string Log::StopMessage() const {
  return "log file '" + fileName + "' stops here : " + LimitReason();
}

void Log::PutLocked(const std::string& bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) written_ += bytes.size();
}

void Log::StopAtLimitLocked() {
  // The last line says why the log ends, and the counts close it as at the
  // end of the program, when they fit below the limit.
  const PipeSignalHold hold(toPipe_);
  if (levels.size() > static_cast<std::size_t>(LogError)) {
    levels[LogError].count++;
    const std::string tail = LineText(LogError, StopMessage().c_str()) + ClosingText(false);
    if (written_ + tail.size() <= sizeLimit_) PutLocked(tail);
  }
  FlushLocked();
  if (file) {
    std::fclose(file);
    file = nullptr;
    ReportFileError("write log", fileName.c_str(), LimitReason().c_str());
  }
}

void Log::WriteLocked(i32 level, const char* message) {
  if (!file || level < 0 || level >= static_cast<i32>(levels.size())) return;
  const std::string line = LineText(level, message);
  if (limited_ && written_ + line.size() + reserve_ > sizeLimit_) {
    StopAtLimitLocked();
    return;
  }
  levels[level].count++;
  const PipeSignalHold hold(toPipe_);
  PutLocked(line);
  FlushLocked();
}

void Log::Write(i32 level, const char* message) {
  std::lock_guard<std::mutex> guard(lock);
  WriteLocked(level, message);
}

void Log::VPrint(i32 level, const char* format, std::va_list args) {
  std::lock_guard<std::mutex> guard(lock);
  if (!enabled || !file || level < 0 || level >= static_cast<i32>(levels.size()) ||
      !levels[level].enabled)
    return;
  char message[LogMessageMax + 1];
  std::vsnprintf(message, sizeof message, format, args);
  WriteLocked(level, message);
}

void Log::Print(i32 level, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  VPrint(level, format, args);
  va_end(args);
}

void Log::Info(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  VPrint(LogInfo, format, args);
  va_end(args);
}

void Log::Warning(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  VPrint(LogWarning, format, args);
  va_end(args);
}

void Log::Error(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  VPrint(LogError, format, args);
  va_end(args);
}

void Log::CloseLocked() {
  if (!file) return;
  const PipeSignalHold hold(toPipe_);
  if (enabled) PutLocked(ClosingText(false));
  FlushLocked();
  if (!file) return;
  std::fclose(file);
  file = nullptr;
}

void Log::Close() {
  std::lock_guard<std::mutex> guard(lock);
  CloseLocked();
}
