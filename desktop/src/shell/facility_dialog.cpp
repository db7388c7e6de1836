// Dialogs for the page: file and folder choosers and message boxes. Each is shown without a
// nested main loop and answers the page's call when it closes, so the window keeps painting
// and other calls keep being answered meanwhile.
#include <vector>

#include "shell/app_impl.hpp"
#include "shell/facilities.hpp"

namespace tw {

namespace {

// Unlike the core facilities' argument lookup, a JSON null counts as absent here, so an explicit
// null falls back to the default.
const Json* field(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(std::string(key));
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

// Any non-string value reads as "", which the callers treat as not given.
std::string text_field(const Json& obj, std::string_view key) {
  const Json* v = field(obj, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Only a JSON true gives true; strings and numbers read as false.
bool flag_field(const Json& obj, std::string_view key) {
  const Json* v = field(obj, key);
  return v && v->is_boolean() && v->get<bool>();
}

// Null when no main window exists; the dialog then opens without a parent.
GtkWindow* parent_of(FacilityCall& call) {
  GtkWidget* w = call.app.impl().main.window;
  return w ? GTK_WINDOW(w) : nullptr;
}

// A heap record of what the answer needs; the response handler takes ownership of it and deletes
// it.
struct ChooserCall {
  Respond respond;
  bool multiple;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Taking ownership at once frees the record on every path through the handler.
  std::unique_ptr<ChooserCall> call(static_cast<ChooserCall*>(data));
  Json answer(nullptr);
  // Cancelling or closing the chooser answers JSON null.
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    Json paths = Json::array();
    for (GSList* l = files; l; l = l->next) {
      paths.push_back(std::string(static_cast<char*>(l->data)));
    }
    g_slist_free_full(files, g_free);
    // With "multiple" the answer is an array, possibly empty; otherwise it is the first path, or
    // null when there is none.
    if (call->multiple) {
      answer = paths;
    } else if (!paths.empty()) {
      answer = paths[0];
    }
  }
  call->respond(answer);
  // Releases the reference from gtk_file_chooser_native_new once the answer has been sent.
  g_object_unref(dialog);
}

// Each filter takes its name from "name" ("" when missing). Each string extension becomes a
// pattern, so "png" becomes "*.png"; non-string extensions are skipped.
void add_filters(GtkFileChooser* chooser, const Json& options) {
  const Json* filters = field(options, "filters");
  if (!filters || !filters->is_array()) return;
  for (const Json& f : *filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_field(f, "name").c_str());
    if (const Json* ext = field(f, "extensions"); ext && ext->is_array()) {
      for (const Json& e : *ext) {
        if (e.is_string())
          gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void show_chooser(FacilityCall& call, bool save) {
  // Missing or null options act as an empty object.
  const Json* options_ptr = field(call.args, "options");
  const Json options = options_ptr ? *options_ptr : Json::object();
  // Save dialogs ignore "directory" and "multiple".
  const bool directory = !save && flag_field(options, "directory");
  const bool multiple = !save && flag_field(options, "multiple");
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = text_field(options, "title");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.empty() ? nullptr : title.c_str(), parent_of(call), action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // Folder creation is allowed unless "canCreateDirectories" is given as something other than
  // true.
  gtk_file_chooser_set_create_folders(chooser, field(options, "canCreateDirectories")
                                                   ? flag_field(options, "canCreateDirectories")
                                                   : TRUE);
  const std::string start = text_field(options, "defaultPath");
  // An existing directory becomes the starting folder. For a save, "/tmp/report.txt" opens in
  // "/tmp" if that folder exists and proposes "report.txt". For an open, the path is selected as a
  // file.
  if (!start.empty()) {
    if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, start.c_str());
    } else if (save) {
      gchar* dir = g_path_get_dirname(start.c_str());
      gchar* base = g_path_get_basename(start.c_str());
      if (g_file_test(dir, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, dir);
      gtk_file_chooser_set_current_name(chooser, base);
      g_free(dir);
      g_free(base);
    } else {
      gtk_file_chooser_set_filename(chooser, start.c_str());
    }
  }
  add_filters(chooser, options);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // The record passes to on_chooser_response, which frees it.
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response),
                   (new ChooserCall{call.respond, multiple}));
  // Returns at once; the page's call stays unanswered until the response signal arrives.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// The labels of a message box's buttons, first the one that confirms.
std::vector<std::string> button_labels(const Json& args) {
  // A string picks a preset such as "OkCancel", and any unknown string gives {"Ok"}. An object
  // supplies its first member's value, either one string or an array of strings.
  if (const Json* b = field(args, "buttons")) {
    if (b->is_string()) {
      const std::string kind = b->get<std::string>();
      if (kind == "OkCancel") return {"Ok", "Cancel"};
      if (kind == "YesNo") return {"Yes", "No"};
      if (kind == "YesNoCancel") return {"Yes", "No", "Cancel"};
      return {"Ok"};
    }
    if (b->is_object() && !b->empty()) {
      const Json& labels = b->begin().value();
      std::vector<std::string> out;
      if (labels.is_string()) out.push_back(labels.get<std::string>());
      if (labels.is_array()) {
        for (const Json& l : labels) {
          if (l.is_string()) out.push_back(l.get<std::string>());
        }
      }
      if (!out.empty()) return out;
    }
  }
  // The fallback when "buttons" yields nothing: a cancelButtonLabel of "Back" alone gives {"Ok",
  // "Back"}, and no labels at all give {"Ok"}.
  std::string ok = text_field(args, "okButtonLabel");
  std::string cancel = text_field(args, "cancelButtonLabel");
  if (ok.empty()) ok = "Ok";
  if (!cancel.empty()) return {ok, cancel};
  return {ok};
}

struct MessageCall {
  Respond respond;
  std::vector<std::string> labels;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  // button_labels returns at least one label on every path, so the last index always exists.
  std::unique_ptr<MessageCall> call(static_cast<MessageCall*>(data));
  // Closing the box without a button answers its last (declining) button.
  size_t index = response >= 0 && static_cast<size_t>(response) < call->labels.size()
                     ? static_cast<size_t>(response)
                     : call->labels.size() - 1;
  call->respond(Json(call->labels[index]));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_message(FacilityCall& call) {
  // The error text is written out to match the wording of the core facilities' argument errors.
  const Json* message = field(call.args, "message");
  if (!message || !message->is_string()) {
    call.respond(
        fail("invalid args `message` for command `message`: command message missing "
             "required key message"));
    return;
  }
  const std::string kind = text_field(call.args, "kind");
  // Any kind other than "warning" or "error", or none, shows an information box.
  GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                        : kind == "error" ? GTK_MESSAGE_ERROR
                                          : GTK_MESSAGE_INFO;
  std::vector<std::string> labels = button_labels(call.args);
  // "%s" keeps the message from being read as a format string.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent_of(call), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      GTK_BUTTONS_NONE, "%s", message->get<std::string>().c_str());
  const std::string title = text_field(call.args, "title");
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // Each button's response id is its index, which on_message_response maps back to the label.
  for (size_t i = 0; i < labels.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), labels[i].c_str(), static_cast<gint>(i));
  }
  // Response 0 is the first, confirming, button.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response),
                   (new MessageCall{call.respond, std::move(labels)}));
  gtk_widget_show_all(dialog);
}

}  // namespace

FacilityCommands dialog_facility() {
  FacilityCommands c;
  c["open"] = [](FacilityCall& call) { show_chooser(call, false); };
  c["save"] = [](FacilityCall& call) { show_chooser(call, true); };
  c["message"] = show_message;
  return c;
}

FacilityCommands process_facility() {
  FacilityCommands c;
  c["exit"] = [](FacilityCall& call) {
    int code = 0;
    // Only an integer code is used; anything else exits with 0.
    if (const Json* v = field(call.args, "code"); v && v->is_number_integer()) {
      code = static_cast<int>(v->get<int64_t>());
    }
    // The answer goes out before the exit is requested.
    call.respond(Json(nullptr));
    call.app.request_exit(code);
  };
  c["restart"] = [](FacilityCall& call) {
    // A failed restart's error is passed on to the page.
    auto started = call.app.restart();
    if (!started) {
      call.respond(fail(started.error()));
      return;
    }
    call.respond(Json(nullptr));
  };
  return c;
}

}  // namespace tw
