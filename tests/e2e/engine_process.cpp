/*
 * Runs the engine binary as a child process, after the words of the emulator command, with pipes
 * on its standard input and output, and reads its output line by line against deadlines.
 * EngineProcess keeps three pieces of state: bytes read but not yet split into lines in pending_,
 * every line returned in transcript_, and end of output in outputEnded_. WaitFor, ReadToEnd and
 * WaitExit all read through ReadLine, so each line read is recorded exactly once. WaitExit and
 * Running share exited_ and exitStatus_, so the child is reaped once and later calls return the
 * stored status. WaitChild and RunShell put a deadline on other children, and TempDir gives each
 * test a directory that is removed with its contents.
 */
#include "e2e/engine_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "test_support.h"

namespace {

long long NowMs() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

// Splits on any whitespace. An empty string gives no words, so without an emulator the binary
// itself becomes argv[0].
std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Works depth first. lstat keeps a symbolic link to a directory from being followed, so the link
// is unlinked instead. rmdir then removes the emptied directory.
void RemoveTree(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string child = path + "/" + name;
      struct stat st;
      if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        RemoveTree(child);
      } else {
        unlink(child.c_str());
      }
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

}  // namespace

// Polls every 2 ms with WNOHANG so that the deadline can be kept, and retries on EINTR. On
// timeout, SIGKILL and a blocking waitpid reap the child. Example: exit(3) gives 3, and death by
// signal 11 gives 139.
int WaitChild(int pid, int timeoutMs) {
  const long long deadline = NowMs() + timeoutMs;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0 && errno != EINTR) return -1;
    if (NowMs() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(2000);
  }
}

int RunShell(const std::string& command, int timeoutMs) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only when exec fails, giving 127 as the shell does for a command it cannot run.
    _exit(127);
  }
  return WaitChild(pid, timeoutMs);
}

// A value of 500 becomes 10000 when SlowTarget() is true.
int ScaledTimeout(int nativeMs) { return SlowTarget() ? nativeMs * 20 : nativeMs; }

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp needs a writable buffer that ends in six X characters. An unset or empty TMPDIR falls
  // back to /tmp.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zorvel-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() { RemoveTree(path_); }

void TempDir::Write(const std::string& name, const std::string& content) const {
  std::ofstream out(File(name), std::ios::binary);
  out << content;
}

// A file that cannot be opened reads as an empty string.
std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool TempDir::Exists(const std::string& name) const {
  struct stat st;
  return stat(File(name).c_str(), &st) == 0;
}

// Names come back in readdir order, not sorted.
std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path_.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

EngineProcess::EngineProcess(const std::string& workDir, const std::vector<std::string>& args,
                             const std::string& errorFile, long long fileSizeLimit) {
  std::vector<std::string> argv = SplitWords(ZORVEL_EMULATOR);
  argv.push_back(ZORVEL_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());

  int in[2];
  int out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // Each failure in the child before exec has its own exit status: 124 for the error file, 125 for
  // chdir, 123 for the limit and 126 for execv. WaitExit returns that status.
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    if (!errorFile.empty()) {
      const int error = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (error < 0) _exit(124);
      dup2(error, 2);
      close(error);
    }
    // Without these closes, the child would hold in[1] itself, and CloseInput would never bring
    // the engine end of input.
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    if (chdir(workDir.c_str()) != 0) _exit(125);
    if (fileSizeLimit >= 0) {
      rlimit limit;
      // Soft and hard limits are both set, so the engine cannot raise its own limit.
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(fileSizeLimit);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(123);
    }
    std::vector<char*> raw;
    // The strings in argv outlive execv, so pointers into them are enough.
    for (std::string& a : argv) raw.push_back(&a[0]);
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(126);
  }
  close(in[0]);
  close(out[1]);
  toChild_ = in[1];
  fromChild_ = out[0];
  // A write to an engine that has already exited must fail, not kill the test.
  signal(SIGPIPE, SIG_IGN);
}

EngineProcess::~EngineProcess() {
  // Closing input first lets an engine that is waiting on input exit within the 2000 ms.
  // fromChild_ stays open because WaitExit drains through it.
  if (toChild_ >= 0) close(toChild_);
  if (!exited_ && pid_ > 0) {
    if (WaitExit(2000) == -1) {
      // WaitExit has killed it.
    }
  }
  if (fromChild_ >= 0) close(fromChild_);
}

void EngineProcess::Send(const std::string& line) { SendRaw(line + "\n"); }

void EngineProcess::SendRaw(const std::string& bytes) {
  // After CloseInput, bytes are dropped. A failed write ends the send quietly, and a partial write
  // loops until all bytes are sent.
  if (toChild_ < 0) return;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(toChild_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

void EngineProcess::CloseInput() {
  if (toChild_ >= 0) {
    close(toChild_);
    toChild_ = -1;
  }
}

// Serves a complete line from pending_ first, then, once output has ended, its unterminated tail.
// Only then does it poll for the remaining time. Example: "ab\ncd" gives "ab"; after end of output
// the next call gives "cd", then false.
bool EngineProcess::ReadLine(std::string& line, int timeoutMs) {
  long long deadline = NowMs() + timeoutMs;
  for (;;) {
    size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      transcript_.push_back(line);
      return true;
    }
    if (outputEnded_) {
      if (!pending_.empty()) {
        line = pending_;
        pending_.clear();
        transcript_.push_back(line);
        return true;
      }
      return false;
    }
    long long left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd pfd{fromChild_, POLLIN, 0};
    int ready = poll(&pfd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[4096];
    ssize_t n = read(fromChild_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of file or a read error both count as end of output. The loop then runs again so the
    // tail is served.
    if (n <= 0) {
      outputEnded_ = true;
      continue;
    }
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

// The timeout covers all lines together, not each one. Lines that do not match stay in the
// transcript, and an empty prefix matches the first line.
std::string EngineProcess::WaitFor(const std::string& prefix, int timeoutMs) {
  long long deadline = NowMs() + timeoutMs;
  std::string line;
  for (;;) {
    long long left = deadline - NowMs();
    if (left <= 0) return "";
    if (!ReadLine(line, static_cast<int>(left))) return "";
    if (line.compare(0, prefix.size(), prefix) == 0) return line;
  }
}

void EngineProcess::ReadToEnd(int timeoutMs) {
  long long deadline = NowMs() + timeoutMs;
  std::string line;
  for (;;) {
    long long left = deadline - NowMs();
    if (left <= 0) return;
    // A ReadLine timeout without end of output loops back to check the overall deadline.
    if (!ReadLine(line, static_cast<int>(left)) && outputEnded_) return;
  }
}

int EngineProcess::WaitExit(int timeoutMs) {
  if (exited_) return exitStatus_;
  long long deadline = NowMs() + timeoutMs;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exitStatus_;
    }
    if (NowMs() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      exited_ = true;
      exitStatus_ = -1;
      return -1;
    }
    // Keep draining the output so that the child never blocks on a full pipe.
    std::string line;
    // The 20 ms read also serves as the pause between polls.
    ReadLine(line, 20);
  }
}

// Never waits. A child found finished is reaped here and its status stored for WaitExit.
bool EngineProcess::Running() {
  if (exited_) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    exited_ = true;
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

// Filters only lines already read and never reads more.
std::vector<std::string> EngineProcess::LinesStartingWith(const std::string& prefix) const {
  std::vector<std::string> lines;
  for (const std::string& line : transcript_) {
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
  }
  return lines;
}
