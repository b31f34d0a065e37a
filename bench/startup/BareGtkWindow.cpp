// The yardstick of bench-startup: a minimal GTK 3 window of the tool's size with one label.
//
// With VESK2_BENCH_SPAWN_NS set (bench-startup-phases sets it to the CLOCK_MONOTONIC time
// of the spawn, in nanoseconds) it prints the time of each of its steps, as the tool's entry
// does under that bench, and ends at its first draw.

#include <gtk/gtk.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

double nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double last = 0;

void step(const char* name) {
    const double now = nowMs();
    std::printf("%s %.3f\n", name, now - last);
    last = now;
}

gboolean onDraw(GtkWidget*, cairo_t*, gpointer) {
    gdk_display_flush(gdk_display_get_default());
    step("first_draw");
    std::fflush(stdout);
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    const char* spawn = std::getenv("VESK2_BENCH_SPAWN_NS");
    const bool timed = spawn != nullptr;
    if (timed) {
        last = static_cast<double>(std::atoll(spawn)) / 1e6;
        step("exec");
    }
    gtk_init(&argc, &argv);
    if (timed) {
        step("gtk_init");
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 960, 640);
    gtk_container_add(GTK_CONTAINER(window), gtk_label_new("VESK 2"));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    if (timed) {
        step("create_window");
        g_signal_connect_after(window, "draw", G_CALLBACK(onDraw), nullptr);
    }
    gtk_widget_show_all(window);
    if (timed) {
        step("centre_show");
    }
    gtk_main();
    return 0;
}
