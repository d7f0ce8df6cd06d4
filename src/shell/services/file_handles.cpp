/*
 * Tracks live pages and the descriptors each holds, keyed by handles from a counter that starts at
 * 1 and is never reused. The table lock guards membership only; each descriptor has its own lock
 * for the work on it, and shared ownership keeps it open until close() or its last holder lets go.
 */
#include "shell/services/file_handles.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/os_error.h"

namespace orvandel {

std::string no_handle_text(std::uint32_t handle) {
  return "no open file with handle " + std::to_string(handle);
}

std::string too_many_handles_text() {
  return "too many open files: a page holds at most " + std::to_string(FileHandles::kPerPage) +
         " at once; close one first";
}

FileHandles::Descriptor::~Descriptor() {
  if (!closed) ::close(fd);
}

FileHandles::~FileHandles() = default;

void FileHandles::page_started(PageId page) {
  std::lock_guard lock(mutex_);
  live_.insert(page);
}

void FileHandles::page_ended(PageId page) {
  std::lock_guard lock(mutex_);
  live_.erase(page);
  // Drops the table's share; a use in progress keeps its own, and the fd closes when that use
  // ends.
  std::erase_if(open_, [page](const auto& entry) { return entry.second.page == page; });
}

Outcome<std::uint32_t> FileHandles::open(PageId page, const std::function<Outcome<int>()>& open) {
  std::lock_guard lock(mutex_);
  if (!live_.contains(page)) return fail("the page that asked for the file has gone");
  // Counts over every open handle, so a page already holding 128 fails before `open` runs.
  const auto held = std::count_if(open_.begin(), open_.end(),
                                  [page](const auto& entry) { return entry.second.page == page; });
  if (static_cast<std::size_t>(held) >= kPerPage) return fail(too_many_handles_text());
  auto fd = open();
  if (!fd) return fail(fd.error());
  open_[next_handle_] = {page, std::make_shared<Descriptor>(fd.value())};
  return next_handle_++;
}

std::shared_ptr<FileHandles::Descriptor> FileHandles::find(PageId page, std::uint32_t handle,
                                                           bool take) {
  std::lock_guard lock(mutex_);
  auto found = open_.find(handle);
  // Another page's handle reads as not found; with `take`, the entry leaves the table so no later
  // find reaches it.
  if (found == open_.end() || found->second.page != page) return nullptr;
  auto descriptor = found->second.descriptor;
  if (take) open_.erase(found);
  return descriptor;
}

Outcome<std::size_t> FileHandles::use(PageId page, std::uint32_t handle,
                                      const std::function<Outcome<std::size_t>(int fd)>& use) {
  auto descriptor = find(page, handle, false);
  if (!descriptor) return fail(no_handle_text(handle));
  std::lock_guard lock(descriptor->using_it);
  // close() may have run between find and taking this lock; its flag makes this use fail as an
  // unknown handle.
  if (descriptor->closed) return fail(no_handle_text(handle));
  return use(descriptor->fd);
}

Outcome<Done> FileHandles::close(PageId page, std::uint32_t handle) {
  auto descriptor = find(page, handle, true);
  if (!descriptor) return fail(no_handle_text(handle));
  std::lock_guard lock(descriptor->using_it);
  // Marked closed even when ::close fails, so the destructor never closes the fd a second time.
  descriptor->closed = true;
  if (::close(descriptor->fd) != 0)
    return fail("cannot close handle " + std::to_string(handle) + ": " + os_error_text(errno));
  return Done{};
}

}  // namespace orvandel
