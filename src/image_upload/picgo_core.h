// PicGo-Core, the uploader's command-line form: the configured command line split into a
// program and its arguments, one run of it, and the URL found in what it printed.
//
//   auto cmd = image_upload::build_core_command("npx picgo");  // program npx (from PATH), args {picgo}
//   cmd->args.insert(cmd->args.end(), {"upload", "a.png"});
//   auto out = image_upload::run_core_command(*cmd, control, limits);
//   auto url = image_upload::find_url_in_output(*out);
//
// A run has its own process group (killed whole on every end, so processes PicGo-Core starts
// end with it), standard input from the null device and both outputs in one temporary file
// "kova-picgo-{pid}-{nanos}.log" (created exclusively, mode 0600, removed on every end). It
// ends at the time limit, when the output passes 262,144 bytes, or within one 50 ms poll of a
// cancel. Nothing survives a run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/outcome.h"
#include "i18n/i18n_message.h"
#include "image_import/image_import_control.h"
#include "image_upload/upload_limits.h"

namespace kova::image_upload {

// A process to start without a shell: the resolved program and its arguments.
struct CoreCommand {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const CoreCommand&) const = default;
};

// Words split at Unicode white space outside double quotes; a quote only switches quoting and
// there is no escape character. The first word names the program: a word holding "/" is used
// as it is, a bare name is looked up in PATH as an executable regular file (else kept as is).
KeyedExpected<CoreCommand> build_core_command(std::string_view command_line);

// The output of a run that exited with code 0 (invalid UTF-8 read as U+FFFD), or a failure text.
KeyedExpected<std::string> run_core_command(const CoreCommand& command, const image_import::ImageImportControl& control,
                                       const UploadLimits& limits = {});

// The first white-space-separated token that is an http or https URL once quotes, commas and
// square brackets around it are stripped, in its normalised form.
std::optional<std::string> find_url_in_output(std::string_view output);

// "kova-picgo-", the process id, "-", the nanoseconds since 1970 and ".log".
std::string core_output_file_name();

}  // namespace kova::image_upload
