#pragma once
// The page's confirm, alert and prompt, shown by the shell: a dialog of the
// window that asks, with that window's own title (the web view's stock
// dialog would be titled with the page's internal address).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tarnwick::shell {

/// Shows `dialog` over `parent` without blocking the main loop; the page
/// gets its answer when the user responds, or a refusal when the dialog is
/// destroyed unanswered (its window closed). Always handles the dialog.
void show_script_dialog(GtkWindow* parent, WebKitScriptDialog* dialog);

}  // namespace tarnwick::shell
