// The desktop services on GTK 3 and GIO: GtkFileChooserNative for the folder picker (a
// desktop portal where the session asks for one, GTK's own dialog otherwise), the
// CLIPBOARD selection for copied text, and GIO's default handler for opening links.

#include "desktop/GtkDesktopServices.h"

#include <gtk/gtk.h>

#include <climits>

namespace desktop {
namespace {

using ui::DesktopServices;
using ui::FolderPick;

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

// GTK's default display, initialising GTK on first use when the program has not done so.
// Null when no display can be opened.
GdkDisplay* openDisplay() {
    if (GdkDisplay* display = gdk_display_get_default()) {
        return display;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        return nullptr;
    }
    return gdk_display_get_default();
}

// The clipboard keeps its own copy of the text until another owner takes the selection;
// GTK then calls releaseClipboardText.
void provideClipboardText(GtkClipboard*, GtkSelectionData* data, guint, gpointer owned) {
    const auto* text = static_cast<const std::string*>(owned);
    gtk_selection_data_set_text(data, text->data(), static_cast<gint>(text->size()));
}

void releaseClipboardText(GtkClipboard*, gpointer owned) {
    delete static_cast<std::string*>(owned);
}

class GtkDesktopServices final : public DesktopServices {
public:
    FolderPick pickFolder(void* parentWindow, const std::filesystem::path& startFolder,
                          const std::string& title = {}) override {
        const FolderPick failed{FolderPick::Outcome::Failed, {}};
        // The picker runs a nested main loop; a second pick from inside it (a timer, a
        // queued click) would stack a second modal dialog on the first.
        if (picking_ || openDisplay() == nullptr) {
            return failed;
        }
        GtkWindow* parent = nullptr;
        if (parentWindow != nullptr) {
            if (!GTK_IS_WINDOW(parentWindow)) {
                return failed;
            }
            parent = GTK_WINDOW(parentWindow);
        }

        // Without a title of its own the picker would be named after the program's
        // application id.
        const bool titled =
            !title.empty() &&
            g_utf8_validate(title.data(), static_cast<gssize>(title.size()), nullptr);
        std::unique_ptr<GtkFileChooserNative, GObjectUnref> picker(
            gtk_file_chooser_native_new(titled ? title.c_str() : nullptr, parent,
                                        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
        if (!picker) {
            return failed;
        }
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(picker.get());
        gtk_file_chooser_set_local_only(chooser, TRUE);  // a file-system path, not a URI
        gtk_file_chooser_set_select_multiple(chooser, FALSE);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(picker.get()), TRUE);
        // Without a folder of its own the chooser opens at its recently used files, where
        // no game folder is to be found.
        std::error_code error;
        const bool startExists = !startFolder.empty() && startFolder.is_absolute() &&
                                 std::filesystem::is_directory(startFolder, error);
        gtk_file_chooser_set_current_folder(chooser,
                                            startExists ? startFolder.c_str() : g_get_home_dir());

        picking_ = true;
        const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(picker.get()));
        picking_ = false;

        if (response == GTK_RESPONSE_CANCEL || response == GTK_RESPONSE_DELETE_EVENT) {
            return {FolderPick::Outcome::Cancelled, {}};
        }
        if (response != GTK_RESPONSE_ACCEPT) {
            return failed;
        }
        std::unique_ptr<char, GFree> name(gtk_file_chooser_get_filename(chooser));
        if (!name || name.get()[0] != '/') {
            return failed;
        }
        return {FolderPick::Outcome::Picked, std::filesystem::path(name.get())};
    }

    bool copyText(const std::string& text) override {
        // g_utf8_validate with a length also refuses embedded NULs.
        if (text.size() > static_cast<std::size_t>(INT_MAX) ||
            !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
            return false;
        }
        GdkDisplay* display = openDisplay();
        if (display == nullptr) {
            return false;
        }
        GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);

        GtkTargetList* list = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add_text_targets(list, 0);
        gint count = 0;
        GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
        gtk_target_list_unref(list);

        auto* owned = new std::string(text);
        const gboolean taken =
            gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count),
                                        provideClipboardText, releaseClipboardText, owned);
        gtk_target_table_free(targets, count);
        if (!taken) {
            delete owned;  // GTK keeps no reference when it could not take the selection
            return false;
        }
        // Every text target may be handed to a clipboard manager (storeClipboard).
        gtk_clipboard_set_can_store(clipboard, nullptr, 0);
        return true;
    }

    void storeClipboard() override {
        // Without a display nothing can have been copied.
        if (GdkDisplay* display = gdk_display_get_default()) {
            gtk_clipboard_store(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD));
        }
    }

    bool openUri(const std::string& uri) override {
        if (uri.empty() || uri.find('\0') != std::string::npos) {
            return false;
        }
        // With a display the launch carries its startup notification and event time, so
        // the browser may take the focus; without one the handler still starts.
        std::unique_ptr<GdkAppLaunchContext, GObjectUnref> context;
        if (GdkDisplay* display = openDisplay()) {
            context.reset(gdk_display_get_app_launch_context(display));
            gdk_app_launch_context_set_timestamp(context.get(), gtk_get_current_event_time());
        }
        GError* error = nullptr;
        const gboolean launched = g_app_info_launch_default_for_uri(
            uri.c_str(), context ? G_APP_LAUNCH_CONTEXT(context.get()) : nullptr, &error);
        g_clear_error(&error);
        return launched != FALSE;
    }

private:
    bool picking_ = false;
};

}  // namespace

std::unique_ptr<ui::DesktopServices> makeGtkDesktopServices() {
    return std::make_unique<GtkDesktopServices>();
}

}  // namespace desktop
