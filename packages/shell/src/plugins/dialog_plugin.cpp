// The dialog plugin: native file pickers and message boxes, modal on the main window.
// Each dialog answers its call when the user closes it, or, when it goes away without an
// answer (its window destroyed), with the answer of a dismissal.
#include "zelk/shell/builtin_plugins.hpp"

#include "callback_guard.hpp"
#include "glib_ptr.hpp"
#include "page_message.hpp"
#include "plugins/dialog_answer.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <string>

namespace zelk::shell {
namespace {

using nlohmann::json;
using namespace detail;

// The window that new dialogs are attached to: the first visible top-level one that is not a
// dialog, or null, which GTK takes as no parent. Skipping dialogs keeps one that is still open
// from becoming the parent of the next.
GtkWindow* main_window() {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next) {
    auto* w = GTK_WINDOW(l->data);
    if (gtk_widget_get_visible(GTK_WIDGET(w)) && !GTK_IS_DIALOG(w) &&
        gtk_window_get_window_type(w) == GTK_WINDOW_TOPLEVEL) {
      found = w;
      break;
    }
  }
  // Frees the list alone; the windows in it belong to GTK.
  g_list_free(windows);
  return found;
}

std::string text_or(const json& obj, const char* key, std::string fallback = {}) {
  // A value of the wrong type counts as absent. `contains` has to come before `[]`, which must not
  // be used for a missing key on a const object.
  if (obj.is_object() && obj.contains(key) && obj[key].is_string()) return obj[key].get<std::string>();
  return fallback;
}

bool flag(const json& obj, const char* key) {
  return obj.is_object() && obj.contains(key) && obj[key].is_boolean() && obj[key].get<bool>();
}

void add_filters(GtkFileChooser* chooser, const json& options) {
  if (!options.is_object() || !options.contains("filters") || !options["filters"].is_array()) return;
  for (const auto& f : options["filters"]) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_or(f, "name", "Files").c_str());
    if (f.contains("extensions") && f["extensions"].is_array()) {
      for (const auto& ext : f["extensions"]) {
        // Extensions come without the dot: "png" becomes "*.png". Items that are not strings are
        // skipped.
        if (ext.is_string()) gtk_file_filter_add_pattern(filter, fmt::format("*.{}", ext.get<std::string>()).c_str());
      }
    }
    // The chooser takes over the new filter's floating reference, so there is nothing to release
    // here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// The call a dialog answers. Owned by the dialog widget: dropped with it, and a call still
// open then gets the dismissal answer.
struct Pending {
  Reply reply;
  std::string kind;  // open, save, message
  // Decides whether the answer of an open dialog is a list or a single path.
  bool multiple = false;
  // For a message, the button set, which decides the answer of a dismissal.
  std::string buttons;

  json dismissal() const {
    if (kind != "message") return nullptr;
    return buttons == "YesNo" ? "No" : "Cancel";
  }
  // Does nothing after a normal answer, as the reply is then no longer pending.
  ~Pending() {
    if (reply.pending()) reply.resolve(dismissal());
  }
};

std::vector<std::string> chosen_names(GtkFileChooser* chooser, bool multiple) {
  std::vector<std::string> out;
  if (!multiple) {
    GCharPtr name(gtk_file_chooser_get_filename(chooser));
    // "Open" in a folder picker with nothing selected means the folder shown.
    if (!name && gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) {
      name = GCharPtr(gtk_file_chooser_get_current_folder(chooser));
    }
    if (name) out.push_back(name.str());
    return out;
  }
  // The caller owns both the list and its strings: `owned` takes each string, and g_slist_free
  // then drops the list cells.
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* l = names; l; l = l->next) {
    GCharPtr owned(static_cast<char*>(l->data));
    out.push_back(owned.str());
  }
  g_slist_free(names);
  return out;
}

// Shared by the real dialogs and the test answer, so both give the page the same shape and the
// same refusals.
void answer_files(Reply& reply, const std::vector<std::string>& names, bool multiple) {
  auto answer = file_dialog_answer(names, multiple);
  if (answer) {
    reply.resolve(*answer);
  } else {
    // The text goes in through "%s" because it can show a file name, whose percent signs must not
    // be read as a format.
    g_warning("zelk shell: %s", answer.error().c_str());
    reply.reject_text(answer.error());
  }
}

constexpr const char* kPendingKey = "zelk-dialog-call";

// Answers the call first and destroys the dialog last: the destruction drops the Pending that the
// answer is read from.
void on_response(GtkDialog* dialog, gint response, gpointer) {
  guarded("the dialog's answer", [&] {
    auto* pending = static_cast<Pending*>(g_object_get_data(G_OBJECT(dialog), kPendingKey));
    // Leaves only the lambda, so the dialog is still destroyed below.
    if (!pending || !pending->reply.pending()) return;
    if (pending->kind == "message") {
      // Starts from the dismissal so that the Cancel button and closing the window need no case of
      // their own: with "YesNo", closing the window answers "No".
      json answer = pending->dismissal();
      switch (response) {
        case GTK_RESPONSE_YES: answer = "Yes"; break;
        case GTK_RESPONSE_NO: answer = "No"; break;
        case GTK_RESPONSE_OK: answer = "Ok"; break;
        default: break;
      }
      pending->reply.resolve(answer);
    } else if (response == GTK_RESPONSE_ACCEPT) {
      answer_files(pending->reply, chosen_names(GTK_FILE_CHOOSER(dialog), pending->multiple), pending->multiple);
    } else {
      pending->reply.resolve(json(nullptr));
    }
  });
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Takes ownership of `pending` and returns at once; the answer comes later through the "response"
// signal. The data is attached before the dialog is shown, so the handler finds it there.
void show(GtkWidget* dialog, Pending* pending) {
  g_object_set_data_full(G_OBJECT(dialog), kPendingKey, pending,
                         [](gpointer p) { guarded("a dialog's end", [p] { delete static_cast<Pending*>(p); }); });
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), nullptr);
  gtk_widget_show_all(dialog);
}

class DialogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }

  void invoke(std::string_view command, Invocation inv) override {
    // Arguments that cannot be read become null, and the dialog then opens with its defaults
    // instead of refusing the call.
    json args = read_invoke_args(command, inv.args_json).value_or(json());
    if (command == "open" || command == "save") return file_dialog(command, args, std::move(inv));
    if (command == "message") return message(args, std::move(inv));
    inv.reply.reject_text(fmt::format("plugin:dialog|{} is not available in this build", command));
  }

 private:
  static void file_dialog(std::string_view command, const json& args, Invocation inv) {
    // value() throws on anything but an object, hence the test before it. It also returns a member
    // of any type, so `options` is tested once more below.
    json options = args.is_object() ? args.value("options", json::object()) : json::object();
    if (!options.is_object()) options = json::object();
    const bool save = command == "save";
    // Taken before any widget is made. `multiple` is still read from the options, so the answer
    // has the form the page asked for.
    if (auto canned = test_dialog_answer()) {
      const bool multiple = !save && flag(options, "multiple");
      if (!*canned) return inv.reply.reject_text(canned->error());
      return answer_files(inv.reply, **canned, multiple);
    }
    const bool directory = !save && flag(options, "directory");
    const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
    const std::string title = text_or(options, "title", save ? "Save" : directory ? "Choose a folder" : "Open");
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), main_window(), action, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open",
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    // A file that is not local has no path, and chosen_names could not return it.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // GTK does not allow several names in a save dialog, so the option is ignored there.
    gtk_file_chooser_set_select_multiple(chooser, !save && flag(options, "multiple"));
    // Allowed when the option is absent; when it is present, only a JSON true allows it.
    gtk_file_chooser_set_create_folders(chooser, !options.contains("canCreateDirectories") ||
                                                     flag(options, "canCreateDirectories"));
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, options);
    if (const std::string path = text_or(options, "defaultPath"); !path.empty()) {
      if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
      } else if (save) {
        // The file to save need not exist, so folder and name are set apart: "/tmp/a.txt" opens
        // "/tmp" with "a.txt" filled in. A bare "a.txt" has the dirname ".", so the folder is left
        // alone and only the name is set.
        GCharPtr dir(g_path_get_dirname(path.c_str()));
        GCharPtr base(g_path_get_basename(path.c_str()));
        if (g_path_is_absolute(path.c_str())) gtk_file_chooser_set_current_folder(chooser, dir.get());
        gtk_file_chooser_set_current_name(chooser, base.get());
      } else {
        gtk_file_chooser_set_filename(chooser, path.c_str());
      }
    }
    show(dialog, new Pending{std::move(inv.reply), std::string(command), !save && flag(options, "multiple"), {}});
  }

  static void message(const json& args, Invocation inv) {
    const std::string text = text_or(args, "message");
    const std::string kind = text_or(args, "kind", "info");
    const std::string buttons = text_or(args, "buttons", "Ok");
    // A warning or an error keeps its look with any buttons. Otherwise the buttons decide: the
    // default kind "info" with "YesNo" is shown as a question.
    const GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                                : kind == "error" ? GTK_MESSAGE_ERROR
                                : buttons == "Ok" ? GTK_MESSAGE_INFO
                                                  : GTK_MESSAGE_QUESTION;
    // The page's text is passed through "%s" so that a percent sign in it is shown as it is. No
    // stock buttons are used, as the labels may come from the page.
    GtkWidget* dialog = gtk_message_dialog_new(main_window(), GTK_DIALOG_DESTROY_WITH_PARENT, type, GTK_BUTTONS_NONE,
                                               "%s", text.c_str());
    if (const std::string title = text_or(args, "title"); !title.empty()) {
      gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    }
    const std::string ok = text_or(args, "okLabel");
    const std::string cancel = text_or(args, "cancelLabel");
    // The labels change only what is shown. The answer follows the response id, so "YesNo" with an
    // `okLabel` of "Delete" still answers "Yes".
    if (buttons == "YesNo") {
      gtk_dialog_add_buttons(GTK_DIALOG(dialog), cancel.empty() ? "_No" : cancel.c_str(), GTK_RESPONSE_NO,
                             ok.empty() ? "_Yes" : ok.c_str(), GTK_RESPONSE_YES, nullptr);
    } else if (buttons == "OkCancel") {
      gtk_dialog_add_buttons(GTK_DIALOG(dialog), cancel.empty() ? "_Cancel" : cancel.c_str(), GTK_RESPONSE_CANCEL,
                             ok.empty() ? "_OK" : ok.c_str(), GTK_RESPONSE_OK, nullptr);
    } else {
      // Any other value of `buttons`, known or not, gets this single button.
      gtk_dialog_add_button(GTK_DIALOG(dialog), ok.empty() ? "_OK" : ok.c_str(), GTK_RESPONSE_OK);
    }
    show(dialog, new Pending{std::move(inv.reply), "message", false, buttons});
  }
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace zelk::shell
