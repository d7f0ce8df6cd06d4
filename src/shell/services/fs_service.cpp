/*
 * Serves the page's file operations: every path first passes the scope check, then whole-file
 * reads and writes run directly while handle-based writing goes through the FileHandles table
 * keyed by the caller's page. register_into wraps each operation so its argument reading and work
 * happen on a runtime thread, answering through the call's reply from there. Error texts quote the
 * path as the page sent it, not the normalized one.
 */
#include "shell/services/fs_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "commands/arguments.h"
#include "common/os_error.h"
#include "runtime/task_pool.h"
#include "shell/services/regular_file.h"

namespace orvandel {
namespace {

// Builds texts like "cannot read a.txt: " followed by the system's text for the error number.
Failure os_failure(const char* doing, const std::string& path, int error) {
  return fail(std::string(doing) + " " + path + ": " + os_error_text(error));
}

// Loops over partial writes: if 100 bytes are asked and write returns 60, the next pass writes the
// last 40. EINTR is retried; any other error stops, leaving the bytes written so far on disk.
Outcome<Done> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return fail(os_error_text(errno));
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
  return Done{};
}

}  // namespace

std::string outside_scope_text(const std::string& path) {
  return "path outside the file-system scope: " + path;
}

// check yields the normalized path, or nothing when the path lies outside the scope.
Outcome<std::string> FsService::reach(const std::string& path) const {
  auto normal = scope_->check(path);
  if (!normal) return fail(outside_scope_text(path));
  return *normal;
}

Outcome<bool> FsService::exists(const std::string& path) const {
  auto target = reach(path);
  if (!target) return fail(target.error());
  struct stat info {};
  // Any stat failure, permission denied included, reads as false rather than as an error.
  return ::stat(target.value().c_str(), &info) == 0;
}

Outcome<Done> FsService::create_folder(const std::string& path, bool recursive) const {
  auto target = reach(path);
  if (!target) return fail(target.error());
  std::error_code error;
  // Recursive creation succeeds when the folder already exists; the single-level form turns that
  // case, which create_directory reports without an error, into file_exists.
  if (recursive)
    std::filesystem::create_directories(target.value(), error);
  else if (!std::filesystem::create_directory(target.value(), error) && !error)
    error = std::make_error_code(std::errc::file_exists);
  if (error) return os_failure("cannot create folder", path, error.value());
  return Done{};
}

Outcome<std::vector<std::uint8_t>> FsService::read_file(const std::string& path) const {
  auto target = reach(path);
  if (!target) return fail(target.error());
  auto opened = open_regular_file(target.value(), O_RDONLY);
  if (!opened) return fail("cannot read " + path + ": " + opened.error());
  const int fd = opened.value();
  std::vector<std::uint8_t> bytes;
  // Room for the whole file at once: a buffer that doubled as it filled would at its peak hold
  // up to three times the file.
  struct stat info {};
  // If fstat fails or reports size 0, nothing is reserved and the vector grows as it reads.
  if (::fstat(fd, &info) == 0 && info.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  // 64 KiB per read, on the stack.
  std::uint8_t chunk[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // errno is saved first because ::close may overwrite it.
      int error = errno;
      ::close(fd);
      return os_failure("cannot read", path, error);
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  ::close(fd);
  return bytes;
}

Outcome<Done> FsService::write_file(const std::string& path,
                                    std::span<const std::uint8_t> bytes) const {
  auto target = reach(path);
  if (!target) return fail(target.error());
  // Creates or truncates; the 0666 mode is further narrowed by the process umask.
  auto opened = open_regular_file(target.value(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!opened) return fail("cannot write " + path + ": " + opened.error());
  const int fd = opened.value();
  auto wrote = write_all(fd, bytes);
  // A failed close can be the first report of a failed write (a full disk on some file systems).
  bool closed = ::close(fd) == 0;
  // A write error is reported ahead of a close error.
  if (!wrote) return fail("cannot write " + path + ": " + wrote.error());
  if (!closed) return os_failure("cannot write", path, errno);
  return Done{};
}

Outcome<std::uint32_t> FsService::open_for_writing(PageId page, const std::string& path,
                                                   bool append) {
  auto target = reach(path);
  if (!target) return fail(target.error());
  // Opened under the handle table's lock, so a page past its cap truncates nothing.
  return handles_.open(page, [&]() -> Outcome<int> {
    // Append keeps existing content; otherwise the file is truncated as it opens.
    auto opened =
        open_regular_file(target.value(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0666);
    if (!opened) return fail("cannot open " + path + ": " + opened.error());
    return opened.value();
  });
}

Outcome<std::size_t> FsService::write(PageId page, std::uint32_t handle,
                                      std::span<const std::uint8_t> bytes) {
  return handles_.use(page, handle, [&](int fd) -> Outcome<std::size_t> {
    auto wrote = write_all(fd, bytes);
    if (!wrote)
      return fail("cannot write to handle " + std::to_string(handle) + ": " + wrote.error());
    // write_all either writes every byte or fails, so success always reports the full length.
    return bytes.size();
  });
}

Outcome<Done> FsService::close(PageId page, std::uint32_t handle) {
  return handles_.close(page, handle);
}

void FsService::register_into(ServiceTable& table) {
  using nlohmann::json;
  // Each handler holds this shared pointer, keeping the service alive while its tasks run;
  // shared_from_this requires the service to be owned by a std::shared_ptr already.
  auto self = shared_from_this();
  // Each operation reads its arguments, then works on a runtime thread and answers from there.
  auto add = [&](const char* operation, std::function<Reply(FsService&, const ServiceCall&)> run) {
    table.add(operation, [self, run](ServiceCall call) {
      // The reply is copied out before the call moves into the task, so a task that could not
      // start is still answered.
      auto reply = call.reply;
      auto started =
          spawn_detached([self, run, call = std::move(call)] { call.reply(run(*self, call)); });
      if (!started) reply(Reply::failure(started.error()));
    });
  };
  auto path_of = [](const ServiceCall& call) {
    return read_required<std::string>(call.operation, call.args, "path");
  };
  add("fs:exists", [path_of](FsService& fs, const ServiceCall& call) {
    auto path = path_of(call);
    if (!path) return Reply::failure(path.error());
    auto found = fs.exists(path.value());
    return found ? Reply::of(found.value()) : Reply::failure(found.error());
  });
  add("fs:create-folder", [path_of](FsService& fs, const ServiceCall& call) {
    auto path = path_of(call);
    if (!path) return Reply::failure(path.error());
    // `recursive` is optional and defaults to false; a value of the wrong type fails the call.
    auto recursive = read_optional<bool>(call.operation, call.args, "recursive");
    if (!recursive) return Reply::failure(recursive.error());
    auto made = fs.create_folder(path.value(), recursive.value().value_or(false));
    return made ? Reply::of(nullptr) : Reply::failure(made.error());
  });
  add("fs:read-file", [path_of](FsService& fs, const ServiceCall& call) {
    auto path = path_of(call);
    if (!path) return Reply::failure(path.error());
    auto bytes = fs.read_file(path.value());
    return bytes ? Reply::of_bytes(std::move(bytes.value())) : Reply::failure(bytes.error());
  });
  add("fs:write-file", [path_of](FsService& fs, const ServiceCall& call) {
    auto path = path_of(call);
    if (!path) return Reply::failure(path.error());
    auto wrote = fs.write_file(path.value(), call.bytes);
    return wrote ? Reply::of(nullptr) : Reply::failure(wrote.error());
  });
  // The handle belongs to the caller's page, and fs:write and resources:close find it only from
  // that same page.
  add("fs:open", [path_of](FsService& fs, const ServiceCall& call) {
    auto path = path_of(call);
    if (!path) return Reply::failure(path.error());
    auto append = read_optional<bool>(call.operation, call.args, "append");
    if (!append) return Reply::failure(append.error());
    auto handle =
        fs.open_for_writing(call.caller.page, path.value(), append.value().value_or(false));
    return handle ? Reply::of(handle.value()) : Reply::failure(handle.error());
  });
  // Bytes come from the call's binary part, not its JSON arguments; the reply is the count
  // written.
  add("fs:write", [](FsService& fs, const ServiceCall& call) {
    auto handle = read_required<std::uint32_t>(call.operation, call.args, "handle");
    if (!handle) return Reply::failure(handle.error());
    auto wrote = fs.write(call.caller.page, handle.value(), call.bytes);
    return wrote ? Reply::of(wrote.value()) : Reply::failure(wrote.error());
  });
  add("resources:close", [](FsService& fs, const ServiceCall& call) {
    auto handle = read_required<std::uint32_t>(call.operation, call.args, "handle");
    if (!handle) return Reply::failure(handle.error());
    auto closed = fs.close(call.caller.page, handle.value());
    return closed ? Reply::of(nullptr) : Reply::failure(closed.error());
  });
}

}  // namespace orvandel
