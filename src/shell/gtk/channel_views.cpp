/*
 * Keeps the shell's web-view records in a vector that each lookup searches front to back. One
 * counter, shared by add and renew_page, gives every new document the next page number.
 */
#include "shell/gtk/channel_views.h"

#include <algorithm>

namespace orvandel::gtk {

// Page numbers start at 1, because the counter starts at 0 and is raised before it is used.
void ViewRegistry::add(std::string label, GtkWindow* window, WebKitWebView* view) {
  records_.push_back({std::move(label), window, view, ++last_page_});
}

void ViewRegistry::remove(WebKitWebView* view) {
  std::erase_if(records_, [&](const ViewRecord& record) { return record.view == view; });
}

// The returned pointer points into the vector, so a later add or remove may leave it dangling. Use
// it before the registry changes.
const ViewRecord* ViewRegistry::by_view(WebKitWebView* view) const {
  auto found = std::find_if(records_.begin(), records_.end(),
                            [&](const ViewRecord& record) { return record.view == view; });
  return found == records_.end() ? nullptr : &*found;
}

const ViewRecord* ViewRegistry::by_label(std::string_view label) const {
  auto found = std::find_if(records_.begin(), records_.end(),
                            [&](const ViewRecord& record) { return record.label == label; });
  return found == records_.end() ? nullptr : &*found;
}

std::vector<std::string> ViewRegistry::labels() const {
  std::vector<std::string> labels;
  for (const auto& record : records_) labels.push_back(record.label);
  return labels;
}

// Example: with last_page_ at 5 and the view showing page 3, the result is {ended 3, started 6},
// and the record now shows 6.
std::optional<PageChange> ViewRegistry::renew_page(WebKitWebView* view) {
  auto found = std::find_if(records_.begin(), records_.end(),
                            [&](const ViewRecord& record) { return record.view == view; });
  if (found == records_.end()) return std::nullopt;
  PageChange change{found->page, ++last_page_};
  found->page = change.started;
  return change;
}

}  // namespace orvandel::gtk
