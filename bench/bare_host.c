/* The floor of our stack: one GTK window with one WebKitGTK view on a URL, nothing else.
 * Prints "load-finished <seconds since process start>" once the first load has finished, then
 * keeps running (so memory and idle CPU can be measured) until killed.
 *
 * It runs WebKitGTK the way orvvesk does, so the two differ only by what orvvesk adds:
 * compositing off (WEBKIT_DISABLE_COMPOSITING_MODE=1 unless the caller set the variable) and a
 * 1180x800 window, the size of orvvesk's main window.
 *
 * Usage: orvvesk-bare-host URL */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

static gboolean reported = FALSE;

/* Seconds since the kernel started this process ("starttime" in /proc/self/stat, clock ticks
 * since boot): the same clock orvvesk's ORVVESK_TRACE_STARTUP line uses. */
static double seconds_since_process_start(void) {
  char stat[1024] = {0};
  FILE* file = fopen("/proc/self/stat", "r");
  if (file != NULL) {
    if (fread(stat, 1, sizeof stat - 1, file) == 0) stat[0] = '\0';
    fclose(file);
  }
  const char* fields = strrchr(stat, ')');
  unsigned long long started = 0;
  if (fields == NULL || sscanf(fields + 1,
                               " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d"
                               " %*d %*d %*d %llu",
                               &started) != 1) {
    return -1;
  }
  struct timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  return (double)now.tv_sec + now.tv_nsec / 1e9 - (double)started / sysconf(_SC_CLK_TCK);
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event == WEBKIT_LOAD_FINISHED && !reported) {
    reported = TRUE;
    printf("load-finished %.3f\n", seconds_since_process_start());
    fflush(stdout);
  }
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  /* As orvvesk's Linux shell does before GTK starts. */
  g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 800);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
