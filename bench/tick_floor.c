/* The least a check once a second can cost: a thread that sleeps for a second, then posts an
 * empty task to a GLib main loop on the main thread, which runs it. That is how orvvesk's
 * island checks for full-screen programs, without the check. bench/baseline.py measures its
 * idle CPU next to orvvesk's with the island on and off, so the island's share can be told
 * from what any such wake-up costs on the machine (on a virtual machine, waking a sleeping
 * thread can cost a tenth of a millisecond or more).
 *
 * Usage: orvvesk-tick-floor    (runs until killed) */
#include <glib.h>

static gboolean nothing(gpointer unused) {
  (void)unused;
  return G_SOURCE_REMOVE;
}

static gpointer tick(gpointer unused) {
  (void)unused;
  for (;;) {
    g_usleep(G_USEC_PER_SEC);
    g_idle_add(nothing, NULL);
  }
  return NULL;
}

int main(void) {
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  g_thread_unref(g_thread_new("tick", tick, NULL));
  g_main_loop_run(loop);
  return 0;
}
