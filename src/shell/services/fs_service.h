#pragma once
// The page's file-system service: exists, create folder, read and write whole files, and the
// streamed write through an opened handle. Every path is checked against the scope first and
// every error text names the path. The work runs on the task runtime, off the window's thread.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "shell/channel/router.h"
#include "shell/grant/scope.h"
#include "shell/services/file_handles.h"

namespace orvandel {

class FsService : public std::enable_shared_from_this<FsService> {
 public:
  explicit FsService(std::shared_ptr<FsScope> scope) : scope_(std::move(scope)) {}

  void register_into(ServiceTable& table);

  Outcome<bool> exists(const std::string& path) const;
  Outcome<Done> create_folder(const std::string& path, bool recursive) const;
  Outcome<std::vector<std::uint8_t>> read_file(const std::string& path) const;
  Outcome<Done> write_file(const std::string& path, std::span<const std::uint8_t> bytes) const;
  // Handles belong to the page that opened them (see file_handles.h).
  void page_started(PageId page) { handles_.page_started(page); }
  void page_ended(PageId page) { handles_.page_ended(page); }
  Outcome<std::uint32_t> open_for_writing(PageId page, const std::string& path, bool append);
  Outcome<std::size_t> write(PageId page, std::uint32_t handle,
                             std::span<const std::uint8_t> bytes);
  Outcome<Done> close(PageId page, std::uint32_t handle);

 private:
  Outcome<std::string> reach(const std::string& path) const;

  std::shared_ptr<FsScope> scope_;
  FileHandles handles_;
};

std::string outside_scope_text(const std::string& path);

}  // namespace orvandel
