/*
 * Shows a page's alert, confirm, prompt or leave-page question as a GTK dialog and carries the
 * user's choice back to WebKit. show_script_dialog() builds the dialog and returns at once; a
 * heap-allocated Pending then travels as the signal's user data. A click goes through responded(),
 * the end of the signal connection through released(). Both call answer(), whose flag lets only
 * the first of them decide, and released() alone frees the Pending.
 */
#include "shell/script_dialog.hpp"

namespace tarnwick::shell {
namespace {

/// One question waiting for the user; it owns a reference to the page's dialog.
struct Pending {
    WebKitScriptDialog* script = nullptr;
    GtkEntry* entry = nullptr;  // the prompt's text field
    bool answered = false;
};

void answer(Pending& pending, bool accepted) {
    if (pending.answered)
        return;
    pending.answered = true;
    switch (webkit_script_dialog_get_dialog_type(pending.script)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(pending.script, accepted ? TRUE : FALSE);
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            // Left unset, the page's prompt() answers null, as for a cancel.
            if (accepted && pending.entry != nullptr)
                webkit_script_dialog_prompt_set_text(pending.script,
                                                     gtk_entry_get_text(pending.entry));
            break;
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            break;
    }
    webkit_script_dialog_close(pending.script);
}

// Any response but OK counts as a refusal, Escape and the close button included. The answer comes
// before the destroy, because a prompt's text is read from the entry, which dies with the dialog.
void responded(GtkDialog* dialog, gint response, gpointer data) {
    answer(*static_cast<Pending*>(data), response == GTK_RESPONSE_OK);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Runs when the signal connection goes away, after a click as well; then the answer is already
// given and only the release is left. Passing false also keeps answer() off the entry, which may
// be gone by now.
void released(gpointer data, GClosure*) {
    auto* pending = static_cast<Pending*>(data);
    // Destroyed with its window before the user answered: the page must not wait on.
    answer(*pending, false);
    webkit_script_dialog_unref(pending->script);
    delete pending;
}

}  // namespace

void show_script_dialog(GtkWindow* parent, WebKitScriptDialog* script) {
    const auto type = webkit_script_dialog_get_dialog_type(script);
    const bool alert = type == WEBKIT_SCRIPT_DIALOG_ALERT;
    // The message goes in through a "%s" format, so a percent sign in the page's text is shown as
    // it stands.
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
        alert ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
        webkit_script_dialog_get_message(script));
    const char* title = parent != nullptr ? gtk_window_get_title(parent) : nullptr;
    gtk_window_set_title(GTK_WINDOW(dialog), title != nullptr ? title : "");
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

    auto* pending = new Pending{webkit_script_dialog_ref(script)};
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        GtkWidget* entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(script));
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_box_pack_end(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), entry, FALSE,
                         FALSE, 0);
        pending->entry = GTK_ENTRY(entry);
    }
    g_signal_connect_data(dialog, "response", G_CALLBACK(responded), pending, released,
                          static_cast<GConnectFlags>(0));
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace tarnwick::shell
