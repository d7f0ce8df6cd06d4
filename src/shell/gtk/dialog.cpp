/*
 * Registers two dialog operations on the channel's service table. dialog:open reads three optional
 * flags and shows a native file chooser over the caller's window. It answers later, from the
 * chooser's response signal, after adding each chosen path to the shared file-system scope.
 * dialog:message shows an information box and answers at once; the box then lives on until it is
 * dismissed.
 */
#include "shell/gtk/dialog.h"

#include <gtk/gtk.h>

#include <filesystem>

#include "commands/arguments.h"
#include "shell/services/path_ops.h"

namespace orvandel::gtk {
namespace {

using nlohmann::json;

// Carries the call's options and reply from register_dialog_service to on_picked. One is allocated
// on the heap for each chooser, and on_picked takes it back.
struct OpenRequest {
  bool directory, multiple, recursive;
  ReplyFn reply;
  std::shared_ptr<FsScope> scope;
};

// What the user picked becomes reachable for the file-system service before the page hears of it.
void on_picked(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Taking ownership here frees the request whatever the response was.
  std::unique_ptr<OpenRequest> request(static_cast<OpenRequest*>(data));
  json picked = json::array();
  // Cancel or close gives no names, so the page is answered with null.
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* n = names; n != nullptr; n = n->next) {
      std::string path = static_cast<char*>(n->data);
      if (request->directory)
        request->scope->add_picked_folder(path, request->recursive);
      else
        request->scope->add_picked_file(path);
      picked.push_back(path);
    }
    g_slist_free_full(names, g_free);
  }
  // Drops the reference that the chooser was created with; the dialog is not used after this.
  g_object_unref(dialog);
  if (picked.empty()) return request->reply(Reply::of(nullptr));
  // With multiple set, the answer is the whole array, e.g. ["/a", "/b"]; otherwise it is only the
  // first path, as a string.
  request->reply(Reply::of(request->multiple ? picked : picked.front()));
}

// Null when no record has the caller's label, and then the dialog has no parent window.
GtkWindow* window_of(ChannelState& state, const Caller& caller) {
  const ViewRecord* record = state.views.by_label(caller.window_label);
  return record ? record->window : nullptr;
}

// An absent key counts as false; any error from read_optional fails the call instead.
Outcome<bool> flag(const ServiceCall& call, const char* key) {
  auto read = read_optional<bool>(call.operation, call.args, key);
  if (!read) return fail(read.error());
  return read.value().value_or(false);
}

}  // namespace

void register_dialog_service(ChannelState& state) {
  state.services.add("dialog:open", [&state](ServiceCall call) {
    auto directory = flag(call, "directory");
    auto multiple = flag(call, "multiple");
    auto recursive = flag(call, "recursive");
    // The first flag that could not be read answers the call, and no chooser is made.
    for (const auto* read : {&directory, &multiple, &recursive})
      if (!*read) return call.reply(Reply::failure(read->error()));
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        directory.value() ? "选择文件夹" : "选择文件", window_of(state, call.caller),
        directory.value() ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple.value());
    // Start in the home folder rather than the recent-files list, which offers no folders.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), home_folder().c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // The reply moves into the request because the answer comes from on_picked. The scope pointer
    // is shared so that it is still there when the user picks.
    auto* request = new OpenRequest{directory.value(), multiple.value(), recursive.value(),
                                    std::move(call.reply), state.scope};
    g_signal_connect(dialog, "response", G_CALLBACK(on_picked), request);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });

  // The box stays on its own; the caller is answered as soon as it shows.
  state.services.add_sync("dialog:message", [&state](const ServiceCall& call) {
    // The message text is the only argument, and it is required.
    auto text = read_required<std::string>(call.operation, call.args, "message");
    if (!text) return Reply::failure(text.error());
    // Passing the text through "%s" keeps any percent signs in it from being read as format
    // directives.
    GtkWidget* box =
        gtk_message_dialog_new(window_of(state, call.caller),
                               GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.value().c_str());
    gtk_window_set_title(GTK_WINDOW(box), state.product_name.c_str());
    // The box destroys itself on any response, OK or close, so nothing here has to keep it.
    g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(box);
    return Reply::of(nullptr);
  });
}

}  // namespace orvandel::gtk
