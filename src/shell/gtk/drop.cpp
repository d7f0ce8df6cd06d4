/*
 * Takes file drags that come from other programs away from a web view and reports them to one
 * handler as Enter, Over, Leave and Drop events. The view's object data owns one DropState per
 * view. It holds the single drag taken, whether Enter was reported, and a queue of data requests
 * still waiting for drag-data-received. Motion takes the drag and asks once for its uri-list; the
 * answer reports Enter with the paths, and later motion reports Over. A leave waits for an idle
 * callback so that a drop right after it can cancel it. The drop asks for the paths again and
 * finishes the drag once they arrive.
 */
#include "shell/gtk/drop.h"

#include <deque>
#include <string>
#include <utility>

namespace orvandel::gtk {
namespace {

// Why a data request was made: its answer either opens the drag or completes it.
enum class Pending { Enter, Drop };

struct DropState {
  DropHandler handler;
  GdkDragContext* drag = nullptr;  // the drag we took (a reference is held)
  bool entered = false;
  // Answers arrive in the order of the requests, so the front entry says what the next answer is
  // for and where the pointer was.
  std::deque<std::pair<Pending, DropPosition>> pending;  // data requests not yet answered
  // Id of the idle callback that will report a leave; 0 when none is queued.
  guint leave_source = 0;

  // Removing the idle source keeps emit_leave from running on a freed state.
  ~DropState() {
    if (leave_source != 0) g_source_remove(leave_source);
    if (drag != nullptr) g_object_unref(drag);
  }
  void emit(DropEvent event) const {
    if (handler) handler(event);
  }
};

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// A source widget means the drag started in this process. Only drags from elsewhere that offer a
// uri-list are taken.
bool is_file_drag_from_elsewhere(GdkDragContext* drag) {
  if (gtk_drag_get_source_widget(drag) != nullptr) return false;
  for (GList* t = gdk_drag_context_list_targets(drag); t != nullptr; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list()) return true;
  return false;
}

bool is_ours(const DropState& state, GdkDragContext* drag) {
  return drag != nullptr && drag == state.drag;
}

// A new drag replaces the held one and starts over: Enter must be reported again, and answers
// meant for the old drag are discarded.
void take(DropState& state, GdkDragContext* drag) {
  if (state.drag == drag) return;
  if (state.drag != nullptr) g_object_unref(state.drag);
  state.drag = GDK_DRAG_CONTEXT(g_object_ref(drag));
  state.entered = false;
  state.pending.clear();
}

void cancel_leave(DropState& state) {
  if (state.leave_source == 0) return;
  g_source_remove(state.leave_source);
  state.leave_source = 0;
}

void request_paths(GtkWidget* view, GdkDragContext* drag, guint time, DropState& state, Pending why,
                   DropPosition at) {
  state.pending.emplace_back(why, at);
  gtk_drag_get_data(view, drag, uri_list(), time);
}

gboolean on_motion(GtkWidget* view, GdkDragContext* drag, gint x, gint y, guint time,
                   DropState* state) {
  // Returning FALSE leaves the motion to the web view's own handling.
  if (!is_ours(*state, drag) && !is_file_drag_from_elsewhere(drag)) return FALSE;
  take(*state, drag);
  cancel_leave(*state);
  gdk_drag_status(drag, GDK_ACTION_COPY, time);
  const DropPosition at{static_cast<double>(x), static_cast<double>(y)};
  // The empty-queue check keeps repeated motion before the first answer from asking for the paths
  // again.
  if (state->entered)
    state->emit({DropEvent::Kind::Over, {}, at});
  else if (state->pending.empty())
    request_paths(view, drag, time, *state, Pending::Enter, at);
  return TRUE;
}

gboolean emit_leave(gpointer data) {
  auto* state = static_cast<DropState*>(data);
  // Cleared first because returning G_SOURCE_REMOVE ends this source, so the id must not be
  // removed a second time.
  state->leave_source = 0;
  if (state->entered) state->emit({DropEvent::Kind::Leave, {}, {}});
  state->entered = false;
  state->pending.clear();
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* view, GdkDragContext* drag, guint, DropState* state) {
  if (!is_ours(*state, drag)) return;
  g_signal_stop_emission_by_name(view, "drag-leave");
  // GTK says "leave" just before "drop" too: only a leave not followed by a drop is one.
  cancel_leave(*state);
  // Example: when a leave and a drop arrive in the same turn of the loop, on_drop's cancel_leave
  // removes this source before it runs, so no Leave is reported.
  state->leave_source = g_idle_add(emit_leave, state);
}

gboolean on_drop(GtkWidget* view, GdkDragContext* drag, gint x, gint y, guint time,
                 DropState* state) {
  if (!is_ours(*state, drag)) return FALSE;
  cancel_leave(*state);
  // The drop's own position is used, not the one from the last motion.
  request_paths(view, drag, time, *state, Pending::Drop,
                {static_cast<double>(x), static_cast<double>(y)});
  return TRUE;
}

std::vector<std::string> file_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  // uris may be null when the data holds no URI list; URIs that are not local file names are
  // skipped.
  for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

void on_data(GtkWidget* view, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint,
             guint time, DropState* state) {
  if (!is_ours(*state, drag)) return;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  // An answer with nothing queued is ignored, for example one that arrives after a leave has
  // cleared the queue.
  if (state->pending.empty()) return;
  auto [why, at] = state->pending.front();
  state->pending.pop_front();
  std::vector<std::string> paths = file_paths(data);
  if (why == Pending::Enter) {
    state->entered = true;
    state->emit({DropEvent::Kind::Enter, std::move(paths), at});
    return;
  }
  // With entered reset, later motion of the same drag asks for the paths again and reports a new
  // Enter.
  state->entered = false;
  state->emit({DropEvent::Kind::Drop, std::move(paths), at});
  // Tells the source that the drop succeeded and that it should not delete its data, matching the
  // copy action offered in on_motion.
  gtk_drag_finish(drag, TRUE, FALSE, time);
}

}  // namespace

void take_file_drops(WebKitWebView* view, DropHandler handler) {
  // The view's object data owns the state, which is deleted with the view, so the handler lives
  // exactly as long as the view.
  auto* state = new DropState;
  state->handler = std::move(handler);
  g_object_set_data_full(G_OBJECT(view), "orvandel-file-drops", state,
                         [](gpointer p) { delete static_cast<DropState*>(p); });
  // Connected on the instance, these run before the web view's own drag handling.
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
}

}  // namespace orvandel::gtk
