#pragma once
// The shell's own record of its web views: which window label each belongs to. The channel takes a
// caller's labels from here, never from the page. Main thread only.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

namespace orvandel::gtk {

struct ViewRecord {
  std::string label;  // the window's label; its one web view carries the same label
  GtkWindow* window;
  WebKitWebView* view;
};

class ViewRegistry {
 public:
  void add(std::string label, GtkWindow* window, WebKitWebView* view);
  void remove(WebKitWebView* view);
  const ViewRecord* by_view(WebKitWebView* view) const;
  const ViewRecord* by_label(std::string_view label) const;
  std::vector<std::string> labels() const;

 private:
  std::vector<ViewRecord> records_;
};

}  // namespace orvandel::gtk
