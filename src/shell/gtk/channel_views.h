#pragma once
// The shell's own record of its web views: which window label each belongs to. The channel takes a
// caller's labels from here, never from the page. Main thread only.
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/services/file_handles.h"

namespace orvandel::gtk {

struct ViewRecord {
  std::string label;  // the window's label; its one web view carries the same label
  GtkWindow* window;
  WebKitWebView* view;
  PageId page;  // the document the view shows now; a new number for every document
};

struct PageChange {
  PageId ended;
  PageId started;
};

class ViewRegistry {
 public:
  // The record starts with a page number of its own.
  void add(std::string label, GtkWindow* window, WebKitWebView* view);
  void remove(WebKitWebView* view);
  const ViewRecord* by_view(WebKitWebView* view) const;
  const ViewRecord* by_label(std::string_view label) const;
  std::vector<std::string> labels() const;
  // For a view that committed a new document; nothing for a view not recorded.
  std::optional<PageChange> renew_page(WebKitWebView* view);

 private:
  std::vector<ViewRecord> records_;
  PageId last_page_ = 0;
};

}  // namespace orvandel::gtk
