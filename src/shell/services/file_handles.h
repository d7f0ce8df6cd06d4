#pragma once
// The descriptors behind the page's open file handles, each owned by the page (one document in
// one web view) that opened it. A page that navigates, reloads or loses its window takes its
// handles with it, and no page holds more than a fixed number at once, so neither a forgetful nor
// a hostile page can use up the process's descriptors. Safe from any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "common/outcome.h"

namespace orvandel {

using PageId = std::uint64_t;  // one document in one web view; never reused in a run

class FileHandles {
 public:
  static constexpr std::size_t kPerPage = 128;

  FileHandles() = default;
  FileHandles(const FileHandles&) = delete;
  FileHandles& operator=(const FileHandles&) = delete;
  ~FileHandles();

  void page_started(PageId page);
  // Closes every descriptor the page still holds; its handles are unknown from then on.
  void page_ended(PageId page);

  // `open` runs only for a live page under its cap, and under the table's lock, so a page that
  // ends meanwhile cannot be handed a descriptor nobody would close.
  Outcome<std::uint32_t> open(PageId page, const std::function<Outcome<int>()>& open);
  // Runs `use` on the page's descriptor, one use of a handle at a time. The table stays free
  // meanwhile: a long write holds up neither other handles nor a page that ends.
  Outcome<std::size_t> use(PageId page, std::uint32_t handle,
                           const std::function<Outcome<std::size_t>(int fd)>& use);
  Outcome<Done> close(PageId page, std::uint32_t handle);

 private:
  // Closed by close(), or when the last use of a handle whose page ended lets go of it.
  struct Descriptor {
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    std::mutex using_it;
    int fd;
    bool closed = false;  // guarded by using_it
  };
  struct Open {
    PageId page;
    std::shared_ptr<Descriptor> descriptor;
  };

  std::shared_ptr<Descriptor> find(PageId page, std::uint32_t handle, bool take);

  std::mutex mutex_;
  std::set<PageId> live_;
  std::map<std::uint32_t, Open> open_;  // by handle
  std::uint32_t next_handle_ = 1;
};

std::string no_handle_text(std::uint32_t handle);
std::string too_many_handles_text();

}  // namespace orvandel
