/*
 * Registers the running program with a Linux desktop by writing desktop entries, an icon and
 * mimeapps.list associations under the user's data and config directories. shell_status runs one
 * action on an Environment, stops at its first failure, and after a success asks the desktop to
 * refresh its entry database. Results are message keys or localized failures. exec_line writes the
 * program path into an entry and entry_program reads it back, so the escaping of one and the
 * unescaping of the other must stay in step.
 */
#include "shell/desktop_integration.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "app/atomic_file.h"
#include "assets/embedded_files.h"
#include "common/utf8_char.h"
#include "i18n/interface_texts.h"
#include "platform/process.h"

namespace kova::desktop_integration {

namespace fs = std::filesystem;

namespace {

// Ends in a semicolon, so that menu_entry can append another type directly.
constexpr std::string_view kMarkdownTypes = "text/markdown;text/x-markdown;";

LocalizedMessage file_failure(std::string error) {
  return LocalizedMessage::make("shell.desktopFileFailed").with_arg("error", std::move(error));
}

// A value of a string key: backslashes and line breaks escaped.
std::string string_value(std::string_view text) {
  // Working byte by byte is enough for UTF-8, because the escaped characters are ASCII and never
  // occur inside a longer sequence.
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

fs::path applications(const Environment& env) { return env.data_home / "applications"; }

// Has three outcomes: the text, nothing with a clear error when the file does not exist, and
// nothing with an error set when it could not be opened. Callers must test the error before they
// take an empty result for a missing file.
std::optional<std::string> read_text(const fs::path& path, std::error_code& error) {
  error.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (!fs::exists(path, error) && !error) return std::nullopt;
    // The stream gives no reason for its failure, so a file that exists but does not open is
    // reported as permission denied.
    if (!error) error = std::make_error_code(std::errc::permission_denied);
    return std::nullopt;
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

BasicResult<void, LocalizedMessage> write_file(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  // Directories that already exist are no error, so an action can be repeated.
  fs::create_directories(path.parent_path(), ec);
  if (ec) return file_failure(LocalizedMessage::io_error_text(ec));
  if (auto written = atomic_file::write_atomically(path, bytes); !written)
    return LocalizedMessage::with_cause("shell.desktopFileFailed",
                                        LocalizedMessage::from_failure(written.catalogue(), written.message()));
  return {};
}

BasicResult<void, LocalizedMessage> write_icon(const Environment& env) {
  // Having no icon bytes counts as success, so the entry is still written.
  if (env.icon_png.empty()) return {};
  return write_file(env.data_home / "icons" / "hicolor" / "128x128" / "apps" / (std::string(kIconName) + ".png"),
                    env.icon_png);
}

// The desktop's cache of entries by type, when the tool is there; its failure changes nothing.
void refresh_desktop_database(const Environment& env) {
  platform::SpawnOptions options;
  options.stdin_null = true;
  options.stdout_path = "/dev/null";
  options.stderr_path = "/dev/null";
  auto child = platform::spawn({"update-desktop-database", applications(env).string()}, options);
  if (!child) return;
  auto ended = platform::wait_child(*child, std::chrono::seconds(10));
  // No value inside a successful wait means that the ten seconds ran out. The process group is
  // killed first and the child then waited for, so that it does not remain as a zombie.
  if (ended && !ended->has_value()) (void)platform::kill_process_group(*child, SIGKILL), (void)platform::wait_child(*child);
}

std::string env_or(const char* name, const fs::path& fallback) {
  const char* v = std::getenv(name);
  // Relative values are invalid by the base directory rules and are ignored.
  if (v && *v == '/') return v;
  // An unset or empty variable ends up here too.
  return fallback.string();
}

// The first argument of an Exec value, undoing the string escapes and then the quoting.
std::optional<std::string> first_argument(std::string_view value) {
  // Undoes the steps of exec_line in reverse order. A backslash in the path is stored as four:
  // this pass leaves two, and the quoted branch below leaves one.
  std::string unescaped;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char n = value[++i];
      // Any other escaped character stands for itself, which covers the doubled backslash.
      unescaped += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
    } else {
      unescaped += value[i];
    }
  }
  std::string arg;
  size_t i = 0;
  while (i < unescaped.size() && unescaped[i] == ' ') ++i;
  // Nothing but spaces means no argument at all, unlike a quoted empty one, which is returned as
  // an empty string.
  if (i == unescaped.size()) return std::nullopt;
  // Reading stops at the closing quote, so a following %F is not looked at.
  if (unescaped[i] == '"') {
    for (++i; i < unescaped.size(); ++i) {
      const char c = unescaped[i];
      if (c == '\\' && i + 1 < unescaped.size()) {
        arg += unescaped[++i];
      } else if (c == '"') {
        break;
      } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
        arg += '%';
        ++i;
      } else {
        arg += c;
      }
    }
    return arg;
  }
  for (; i < unescaped.size() && unescaped[i] != ' '; ++i) {
    // Skips the first of two percent signs: "/opt/a%%b %F" gives "/opt/a%b".
    if (unescaped[i] == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') ++i;
    arg += unescaped[i];
  }
  return arg;
}

BasicResult<std::string_view, LocalizedMessage> choose_default(const Environment& env) {
  auto entry = default_entry(env.exe);
  if (!entry) return std::move(entry).error();
  if (auto icon = write_icon(env); !icon) return std::move(icon).error();
  // Written before mimeapps.list, so that the list is not pointed at an entry whose writing
  // failed.
  if (auto written = write_file(applications(env) / std::string(kDefaultEntryName), *entry); !written)
    return std::move(written).error();
  const fs::path list = env.config_home / "mimeapps.list";
  std::error_code ec;
  // A missing list is treated as empty and created below. The error test that follows matters:
  // without it, a list that exists but cannot be read would be replaced by one holding only the
  // new associations.
  std::string text = read_text(list, ec).value_or("");
  if (ec) return file_failure(LocalizedMessage::io_error_text(ec));
  std::string updated = add_association(text, "text/markdown", kDefaultEntryName);
  updated = add_association(updated, "text/x-markdown", kDefaultEntryName);
  // add_association returns the same bytes when the entry is already listed, so a second run
  // leaves the file untouched.
  if (updated != text) {
    if (auto written = write_file(list, updated); !written) return std::move(written).error();
  }
  return std::string_view("shell.chooseDefault");
}

// Leaves mimeapps.list alone; the entry's own MimeType line names what it opens.
BasicResult<std::string_view, LocalizedMessage> enable_menu(const Environment& env) {
  auto entry = menu_entry(env.exe);
  if (!entry) return std::move(entry).error();
  if (auto icon = write_icon(env); !icon) return std::move(icon).error();
  if (auto written = write_file(applications(env) / std::string(kMenuEntryName), *entry); !written)
    return std::move(written).error();
  return std::string_view("shell.menuRegistered");
}

// Recognises its own entry by reading the program path back out of the Exec line. A missing file
// and another program's entry both give "shell.noMenu". The icon stays, since the default entry
// uses the same name.
BasicResult<std::string_view, LocalizedMessage> disable_menu(const Environment& env) {
  const fs::path path = applications(env) / std::string(kMenuEntryName);
  std::error_code ec;
  auto text = read_text(path, ec);
  if (ec) return file_failure(LocalizedMessage::io_error_text(ec));
  // Another copy's entry (another path) is left alone.
  if (!text || entry_program(*text) != env.exe) return std::string_view("shell.noMenu");
  // A file that vanished after it was read is not an error here, so the removal still counts as
  // done.
  fs::remove(path, ec);
  if (ec) return file_failure(LocalizedMessage::io_error_text(ec));
  return std::string_view("shell.menuRemoved");
}

}  // namespace

BasicResult<Environment, LocalizedMessage> current_environment() {
  Environment env;
  std::error_code ec;
  // Takes the link's target, so that the entries name the executable itself and not
  // /proc/self/exe, which would mean a different program in each process.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return LocalizedMessage::make("shell.exeUnknown").with_arg("error", LocalizedMessage::io_error_text(ec));
  env.exe = exe.string();
  const char* home = std::getenv("HOME");
  // Without HOME the base is the root directory, giving /.local/share and /.config unless the XDG
  // variables hold absolute paths.
  const fs::path base = home && *home ? fs::path(home) : fs::path("/");
  env.data_home = env_or("XDG_DATA_HOME", base / ".local" / "share");
  env.config_home = env_or("XDG_CONFIG_HOME", base / ".config");
  env.icon_png = assets::EmbeddedFiles::load(assets::kAppIconPath).value_or(std::string_view());
  return env;
}

BasicResult<std::string, LocalizedMessage> exec_line(std::string_view exe) {
  bool control = false;
  // The unsigned type matters: as signed chars, the bytes of non-ASCII UTF-8 letters would be
  // negative, fall below 0x20 and be refused as control characters.
  for (unsigned char c : exe) control = control || c < 0x20 || c == 0x7f;
  if (exe.empty() || control || !utf8::is_valid(exe)) return LocalizedMessage::make("shell.invalidExePath");
  // Quoting first: inside double quotes ", `, $ and \ take a backslash, and a literal % is %%.
  std::string quoted = "\"";
  for (char c : exe) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  // %F is added after the loop so that its percent sign is not doubled, and outside the quotes
  // because it is a field code. The path /opt/$x becomes "/opt/\$x" %F here, and string_value then
  // doubles that backslash.
  quoted += "\" %F";
  // Then the escapes of a string value.
  return string_value(quoted);
}

BasicResult<std::string, LocalizedMessage> default_entry(std::string_view exe) {
  auto exec = exec_line(exe);
  if (!exec) return std::move(exec).error();
  std::string out = "[Desktop Entry]\nType=Application\nName=Kova\n";
  out += "Icon=" + std::string(kIconName) + "\n";
  out += "Exec=" + *exec + "\n";
  out += "MimeType=" + std::string(kMarkdownTypes) + "\n";
  return out;
}

BasicResult<std::string, LocalizedMessage> menu_entry(std::string_view exe) {
  auto exec = exec_line(exe);
  if (!exec) return std::move(exec).error();
  std::string out = "[Desktop Entry]\nType=Application\n";
  // The texts are escaped because a raw line break in one would begin a new line of the entry.
  out += "Name=" + string_value(i18n::app_text("en-US", "shell.openWith")) + "\n";
  // Pairs the locale names used in desktop entries with the language tags of the interface texts.
  // Other locales fall back to the plain Name above.
  for (const auto& [locale, language] : {std::pair{"zh_CN", "zh-CN"}, {"zh_TW", "zh-TW"}, {"ja", "ja-JP"}})
    out += std::string("Name[") + locale + "]=" + string_value(i18n::app_text(language, "shell.openWith")) + "\n";
  out += "Icon=" + std::string(kIconName) + "\n";
  out += "Exec=" + *exec + "\n";
  out += "MimeType=" + std::string(kMarkdownTypes) + "inode/directory;\n";
  // Keeps the entry out of application menus while its types still count.
  out += "NoDisplay=true\n";
  return out;
}

// Works on text alone and handles three cases: no group yet, a group without the type's key, and a
// key whose list gets the entry appended. Everything else in the text is kept, apart from a
// missing final line break where a new line must follow.
std::string add_association(std::string_view mimeapps, std::string_view type, std::string_view entry) {
  const std::string header = "[Added Associations]";
  // Lines with their ends, so that joining them gives back every byte.
  std::vector<std::string> lines;
  for (size_t start = 0; start < mimeapps.size();) {
    const size_t end = mimeapps.find('\n', start);
    const size_t stop = end == std::string_view::npos ? mimeapps.size() : end + 1;
    lines.emplace_back(mimeapps.substr(start, stop - start));
    start = stop;
  }
  // The line end is dropped only for comparing, so files with CRLF ends are understood and keep
  // them.
  auto bare = [](const std::string& line) {
    std::string_view v(line);
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.remove_suffix(1);
    return v;
  };
  const std::string key = std::string(type) + "=";
  // The line count stands for "no such group".
  size_t group = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (bare(lines[i]) == header) {
      group = i;
      break;
    }
  }
  auto ensure_newline = [](std::string& s) {
    if (!s.empty() && s.back() != '\n') s += '\n';
  };
  if (group == lines.size()) {
    std::string out(mimeapps);
    ensure_newline(out);
    if (!out.empty()) out += '\n';  // a blank line before the new group
    return out + header + "\n" + key + std::string(entry) + ";\n";
  }
  size_t last = group;  // the group's last line with content
  for (size_t i = group + 1; i < lines.size(); ++i) {
    const std::string_view line = bare(lines[i]);
    // The next header ends the group, so the same key under another group is neither read nor
    // changed.
    if (!line.empty() && line.front() == '[') break;
    if (line.substr(0, key.size()) == key) {
      std::string_view list = line.substr(key.size());
      // Compares whole items, so a longer name that contains the entry is no match. For "a;b" the
      // pieces start at 0 and 2; the missing last semicolon is capped to the length 3, and s
      // becomes 4, which ends the loop.
      for (size_t s = 0; s <= list.size();) {
        const size_t e = std::min(list.find(';', s), list.size());
        if (list.substr(s, e - s) == entry) return std::string(mimeapps);  // already there
        s = e + 1;
      }
      // Empty when this is the last line and has no line break.
      const std::string ending(std::string_view(lines[i]).substr(line.size()));
      std::string updated(line);
      // "k=a" needs a separator and becomes "k=a;new;", while "k=a;" and "k=" take the entry
      // directly.
      if (!updated.empty() && updated.back() != ';' && updated.back() != '=') updated += ';';
      lines[i] = updated + std::string(entry) + ";" + ending;
      std::string out;
      for (const auto& l : lines) out += l;
      return out;
    }
    // Blank lines do not move the position, so a new key lands right below the group's content.
    // With a header, one key, a blank line and the next header, last is 1 and the key is inserted
    // at 2.
    if (!line.empty()) last = i;
  }
  // If this line ends the text without a line break, the new key would otherwise be joined onto
  // it.
  ensure_newline(lines[last]);
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last) + 1, key + std::string(entry) + ";\n");
  std::string out;
  for (const auto& l : lines) out += l;
  return out;
}

std::optional<std::string> entry_program(std::string_view entry_text) {
  bool in_entry = false;
  for (size_t start = 0; start < entry_text.size();) {
    size_t end = entry_text.find('\n', start);
    if (end == std::string_view::npos) end = entry_text.size();
    std::string_view line = entry_text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (!line.empty() && line.front() == '[') {
      // Exec lines of other groups, such as those of extra actions, are passed over; the first one
      // in the main group decides.
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (in_entry && line.substr(0, 5) == "Exec=") return first_argument(line.substr(5));
  }
  return std::nullopt;
}

BasicResult<std::string_view, LocalizedMessage> shell_status(ShellAction action, const Environment& env) {
  BasicResult<std::string_view, LocalizedMessage> result = std::string_view();
  switch (action) {
    case ShellAction::ChooseDefault:
      result = choose_default(env);
      break;
    case ShellAction::EnableMenu:
      result = enable_menu(env);
      break;
    case ShellAction::DisableMenu:
      result = disable_menu(env);
      break;
  }
  // Also runs after a success that changed no file, such as "shell.noMenu". Its outcome does not
  // alter the result.
  if (result) refresh_desktop_database(env);
  return result;
}

BasicResult<std::string_view, LocalizedMessage> shell_status(ShellAction action) {
  auto env = current_environment();
  // An unknown executable path ends the action before any file is touched.
  if (!env) return std::move(env).error();
  return shell_status(action, *env);
}

std::optional<std::string> current_package_family() { return std::nullopt; }

BasicResult<void, LocalizedMessage> open_default_apps() { return {}; }

}  // namespace kova::desktop_integration
