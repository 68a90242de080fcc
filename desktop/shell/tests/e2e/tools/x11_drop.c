/* Drops data onto an X window the way a file manager or browser does, over
 * the XDND protocol, at the window's centre; a text/uri-list unless another
 * type is named.
 * Usage: x11-drop <window id> <data> [type]
 * Exits 0 once the target has finished the drop (accepted or not), 1 when it
 * never answered. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>

/* State shared by the helpers and main: the display connection, our source window (which owns
   XdndSelection), the drop target, and atoms that main interns once before any message is sent. */
static Display* d;
static Window src, target;
static Atom a_enter, a_position, a_status, a_drop, a_finished, a_selection, a_copy, a_type, a_aware;

/* Every XDND message here names the source window in data.l[0]; the four other longs carry what
   that message type needs. XFlush pushes the message out at once, because main then waits in
   select for the reply, and an unflushed request would never reach the target. */
static void send_message(Atom type, long l1, long l2, long l3, long l4) {
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = target;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)src;
  ev.xclient.data.l[1] = l1;
  ev.xclient.data.l[2] = l2;
  ev.xclient.data.l[3] = l3;
  ev.xclient.data.l[4] = l4;
  XSendEvent(d, target, False, NoEventMask, &ev);
  XFlush(d);
}

/* Waits up to `ms` for the next event; 0 on time-out. */
static int next_event(XEvent* ev, int ms) {
  /* select only when Xlib's queue is empty: events already read into the queue do not make the
     socket readable, so select would sleep the whole time-out while one waits. For example, ms =
     50 gives tv = {0, 50000}. */
  if (XPending(d) == 0) {
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(ConnectionNumber(d), &fds);
    struct timeval tv = {ms / 1000, (ms % 1000) * 1000};
    if (select(ConnectionNumber(d) + 1, &fds, NULL, NULL, &tv) <= 0) return 0;
  }
  XNextEvent(d, ev);
  return 1;
}

/* The target fetches the dropped data by converting XdndSelection. Only the one offered type is
   served; any other requested target gets property None, which refuses it. A requestor that names
   no property gets the data stored under the target atom instead. The data is written with format
   8 and length strlen(data). */
static void answer_selection(XSelectionRequestEvent* req, const char* data) {
  XEvent reply;
  memset(&reply, 0, sizeof reply);
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = req->requestor;
  reply.xselection.selection = req->selection;
  reply.xselection.target = req->target;
  reply.xselection.time = req->time;
  reply.xselection.property = None;
  if (req->target == a_type) {
    Atom prop = req->property != None ? req->property : req->target;
    XChangeProperty(d, req->requestor, prop, a_type, 8, PropModeReplace, (const unsigned char*)data,
                    (int)strlen(data));
    reply.xselection.property = prop;
  }
  XSendEvent(d, req->requestor, False, NoEventMask, &reply);
  XFlush(d);
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: x11-drop <window id> <data> [type]\n");
    return 2;
  }
  d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "x11-drop: cannot open the display\n");
    return 1;
  }
  target = (Window)strtoul(argv[1], NULL, 0);
  const char* data = argv[2];
  a_enter = XInternAtom(d, "XdndEnter", False);
  a_position = XInternAtom(d, "XdndPosition", False);
  a_status = XInternAtom(d, "XdndStatus", False);
  a_drop = XInternAtom(d, "XdndDrop", False);
  a_finished = XInternAtom(d, "XdndFinished", False);
  a_selection = XInternAtom(d, "XdndSelection", False);
  a_copy = XInternAtom(d, "XdndActionCopy", False);
  a_type = XInternAtom(d, argc == 4 ? argv[3] : "text/uri-list", False);
  a_aware = XInternAtom(d, "XdndAware", False);

  /* The 1x1 window is never mapped; it exists only to own the selection and to be named as the
     source in each message. */
  src = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, a_selection, src, CurrentTime);

  /* XdndAware holds the highest protocol version the target speaks; the lower of that and 5 is
     used. When the property is missing or malformed, 5 stays. */
  long version = 5;
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* prop = NULL;
  if (XGetWindowProperty(d, target, a_aware, 0, 1, False, XA_ATOM, &type, &format, &n, &after,
                         &prop) == Success &&
      prop && n == 1) {
    long theirs = (long)*(Atom*)prop;
    if (theirs < version) version = theirs;
  }
  if (prop) XFree(prop);

  XWindowAttributes attrs;
  /* XdndPosition carries root coordinates, so the centre is translated. For example, an 800x600
     window at root (100, 50) gives (500, 350). */
  XGetWindowAttributes(d, target, &attrs);
  int x, y;
  Window child;
  XTranslateCoordinates(d, target, DefaultRootWindow(d), attrs.width / 2, attrs.height / 2, &x, &y,
                        &child);

  /* The version goes in the top byte of l1, and the low bit stays 0 because at most three types
     are listed; only a_type is offered, in l2. */
  send_message(a_enter, version << 24, (long)a_type, None, None);
  /* The position packs x into the high 16 bits and y into the low 16, and asks for a copy. */
  send_message(a_position, 0, ((long)x << 16) | y, CurrentTime, (long)a_copy);
  int statuses = 0, dropped = 0;
  /* There are 200 rounds of at most 50 ms each, about 10 s when nothing arrives. Every event
     handled also uses up a round. */
  for (int round = 0; round < 200; ++round) {
    XEvent ev;
    if (!next_event(&ev, 50)) continue;
    if (ev.type == SelectionRequest) {
      answer_selection(&ev.xselectionrequest, data);
    } else if (ev.type == ClientMessage && ev.xclient.message_type == a_status && !dropped) {
      /* A few moves over the window, one per answer, then the drop. */
      if (++statuses < 3) {
        send_message(a_position, 0, ((long)x << 16) | y, CurrentTime, (long)a_copy);
      } else {
        /* The drop is sent after the third status. dropped keeps later statuses from sending more
           positions or a second drop. */
        send_message(a_drop, 0, CurrentTime, 0, 0);
        dropped = 1;
      }
    } else if (ev.type == ClientMessage && ev.xclient.message_type == a_finished) {
      /* XdndFinished ends the run with 0 whether the target accepted the drop or not. */
      XCloseDisplay(d);
      return 0;
    }
  }
  fprintf(stderr, "x11-drop: the target never finished the drop (status %s)\n",
          statuses > 0 ? "seen" : "not seen");
  XCloseDisplay(d);
  return 1;
}
