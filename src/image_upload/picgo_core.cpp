/*
 * Runs a command-line uploader and finds the image URL in what it prints. build_core_command
 * splits the configured text into a program and arguments, and run_core_command starts them
 * without a shell in a process group of their own, with both output streams going to one temporary
 * file. A polling loop watches for cancellation, the time limit, the program's end and too much
 * output. Text from a successful run is made valid UTF-8, and find_url_in_output picks the first
 * URL from such text.
 */
#include "image_upload/picgo_core.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/white_space.h"
#include "image_upload/picgo_server.h"
#include "platform/known_folders.h"
#include "platform/process.h"

namespace kova::image_upload {

namespace {

using Clock = std::chrono::steady_clock;

// Calls `f(word)` for each code point of UTF-8 text with whether it is white space; a byte
// that is not UTF-8 counts as an ordinary character of its own.
template <class F>
void each_code_point(std::string_view s, F&& f) {
  // U8_NEXT works on 32-bit offsets, so the text must be shorter than 2 GiB. It moves `i` past
  // what it read and gives a negative `c` for malformed bytes, which the test below keeps away
  // from u_isUWhiteSpace.
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    f(s.substr(static_cast<size_t>(at), static_cast<size_t>(i - at)), c >= 0 && u_isUWhiteSpace(c), c);
  }
}

// The regular-file test matters because a folder with search permission also passes access() with
// X_OK.
bool is_executable_file(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// A bare name found in a PATH folder (an empty entry is the current folder, as for the shell);
// else the word as it is.
std::string resolve_program(const std::string& word) {
  // A word with a slash is already a path and is not looked up.
  if (word.find('/') != std::string::npos) return word;
  const char* path = std::getenv("PATH");
  if (!path) return word;
  std::string_view rest(path);
  for (;;) {
    // Without a further colon this is npos, and substr then takes the rest as the last entry. With
    // PATH "/usr/bin::/opt/bin" the word "picgo" is tried in /usr/bin, the current folder and
    // /opt/bin, in that order.
    const size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / word;
    if (is_executable_file(candidate)) return candidate.string();
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return word;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  each_code_point(s, [&](std::string_view bytes, bool, UChar32 c) {
    // These three bytes are U+FFFD, the replacement character.
    if (c < 0) out += "\xEF\xBF\xBD";
    else out += bytes;
  });
  return out;
}

std::string exit_status_text(const platform::ExitStatus& s) {
  return s.signalled ? "signal: " + std::to_string(s.code) : "exit code: " + std::to_string(s.code);
}

// The run's output file and its two descriptors, removed however the run ends.
struct OutputFile {
  // Stays empty until the open succeeded, so a file that already had the name is not unlinked.
  std::filesystem::path path;
  int fd = -1;
  int dup = -1;
  ~OutputFile() {
    if (dup >= 0) ::close(dup);
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// Ends every process of the run's group and reaps the program.
void end_group(const platform::ChildProcess& child) {
  (void)platform::kill_process_group(child, SIGKILL);
  (void)platform::wait_child_status(child);
}

}  // namespace

// A name that is taken after all makes the exclusive open in run_core_command fail; the existing
// file is not reused.
std::string core_output_file_name() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return "kova-picgo-" + std::to_string(::getpid()) + "-" + std::to_string(nanos < 0 ? 0 : nanos) + ".log";
}

// Splits at white space outside double quotes. A quote may open or close in the middle of a word
// and is dropped, so a"b c"d becomes the single word "ab cd"; a backslash has no special meaning.
// An empty pair of quotes yields no word, so an empty argument cannot be written.
KeyedExpected<CoreCommand> build_core_command(std::string_view command_line) {
  std::vector<std::string> words;
  std::string word;
  bool quoting = false;
  each_code_point(white_space::trim(command_line), [&](std::string_view bytes, bool space, UChar32 c) {
    if (c == '"') {
      quoting = !quoting;
    } else if (space && !quoting) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word.
      word.clear();
    } else {
      word += bytes;
    }
  });
  if (quoting) return LocalizedMessage::make("upload.coreQuotes");
  if (!word.empty()) words.push_back(std::move(word));
  if (words.empty()) return LocalizedMessage::make("upload.coreEmpty");
  CoreCommand cmd;
  cmd.program = resolve_program(words.front());
  cmd.args.assign(words.begin() + 1, words.end());
  return cmd;
}

KeyedExpected<std::string> run_core_command(const CoreCommand& command, const image_import::ImageImportControl& control,
                                       const UploadLimits& limits) {
  OutputFile out;
  const auto path = platform::temp_dir() / core_output_file_name();
  out.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out.fd < 0) return LocalizedMessage::make("upload.coreTempFailed");
  out.path = path;
  // The duplicate shares its file offset with the original, so stdout and stderr continue after
  // each other's bytes instead of overwriting them.
  out.dup = ::fcntl(out.fd, F_DUPFD_CLOEXEC, 0);
  if (out.dup < 0) return LocalizedMessage::make("upload.coreConnectOutput");

  platform::SpawnOptions options;
  // A separate group lets the kill reach helpers started by the program without touching this
  // application.
  options.new_process_group = true;
  // A program that asks for input sees the end of file at once and does not wait for an answer.
  options.stdin_null = true;
  options.stdout_fd = out.dup;
  options.stderr_fd = out.fd;
  std::vector<std::string> argv{command.program};
  argv.insert(argv.end(), command.args.begin(), command.args.end());
  auto child = platform::spawn(argv, options);
  if (!child) return LocalizedMessage::make("upload.coreStartFailed");

  const auto start = Clock::now();
  // Cancellation, the time limit and oversized output of a running program leave the loop and meet
  // at the kill below; the other outcomes return from inside.
  while (!control.cancelled.load()) {
    if (Clock::now() - start > limits.run_time) break;
    // The state comes before the size: output written just before a clean exit is judged by
    // the budget of a finished run, not taken for a run still writing.
    auto state = platform::peek_child(*child);
    if (!state) {
      end_group(*child);
      return LocalizedMessage::make("upload.coreStatusFailed");
    }
    if (const auto& ended = *state) {
      // The group is killed even after a clean exit, so a helper left behind does not keep writing
      // while the file is read.
      end_group(*child);
      if (ended->signalled || ended->code != 0) {
        return LocalizedMessage::make("upload.coreExitCode").with_arg("code", exit_status_text(*ended));
      }
      // The extra byte tells a full budget from an exceeded one: exactly kAnswerBudget bytes pass,
      // one more is refused.
      std::string bytes(kAnswerBudget + 1, '\0');
      size_t got = 0;
      while (got < bytes.size()) {
        // pread takes its own position, because the shared offset stands wherever the program
        // stopped writing.
        const ssize_t n = ::pread(out.fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return LocalizedMessage::make("upload.coreReadOutput");
        if (n == 0) break;
        got += static_cast<size_t>(n);
      }
      if (got > kAnswerBudget) return LocalizedMessage::make("upload.coreOutputBudget");
      bytes.resize(got);
      return lossy_utf8(bytes);
    }
    struct stat st {};
    if (::fstat(out.fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > kAnswerBudget) break;
    std::this_thread::sleep_for(limits.status_poll);
  }
  (void)platform::kill_process_group(*child, SIGKILL);
  (void)platform::wait_child_status(*child);
  // Too much output from a running program gives the same message as the time limit.
  return LocalizedMessage::make(control.cancelled.load() ? "upload.cancelled" : "upload.coreTimeout");
}

// Cuts the output at white space and returns the first piece that parse_http_url accepts, or
// nothing. Surrounding quotes, commas and brackets are stripped first, so a URL printed as an item
// of a JSON list is found; the same characters inside a piece stay.
std::optional<std::string> find_url_in_output(std::string_view output) {
  auto strip = [](std::string_view t) {
    constexpr std::string_view kAround = "\"',[]";
    while (!t.empty() && kAround.find(t.front()) != std::string_view::npos) t.remove_prefix(1);
    while (!t.empty() && kAround.find(t.back()) != std::string_view::npos) t.remove_suffix(1);
    return t;
  };
  std::optional<std::string> found;
  size_t token_start = 0;
  size_t at = 0;
  auto consider = [&](size_t end) {
    // Later pieces are ignored after a hit, and two white space characters in a row produce no
    // empty piece.
    if (found || end <= token_start) return;
    found = parse_http_url(strip(output.substr(token_start, end - token_start)));
  };
  each_code_point(output, [&](std::string_view bytes, bool space, UChar32) {
    if (space) {
      consider(at);
      // For "ok URL" the space at offset 2 ends the piece 0 to 2, and the next one starts at 3.
      token_start = at + bytes.size();
    }
    at += bytes.size();
  });
  // The last piece has no white space after it, so it is examined here.
  consider(at);
  return found;
}

}  // namespace kova::image_upload
