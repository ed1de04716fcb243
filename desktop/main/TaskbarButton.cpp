/*
 * Interns two EWMH atoms, then sends the X11 root window a message asking for the window's
 * skip-taskbar state to change. Without an X11 connection, a window or either atom, it does
 * nothing.
 */
#include "desktop/main/TaskbarButton.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>

namespace desktop {
namespace {

// Waits for the server's reply. The 0 makes the server create a missing name, so XCB_ATOM_NONE
// means the request failed.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
  // xcb replies are malloc'd and belong to the caller; a null one is harmless here.
  std::free(reply);
  return atom;
}

}  // namespace

void ShowTaskbarButton(QWidget* window, bool show) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection() || !window) return;
  xcb_connection_t* connection = x11->connection();
  const xcb_atom_t state = Atom(connection, "_NET_WM_STATE");
  const xcb_atom_t skip = Atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
  if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE) return;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  // A shown window asks the window manager (EWMH client message: 1 add, 0 remove).
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<xcb_window_t>(window->winId());
  message.type = state;
  // Inverted, because the state hides the button: show = true sends 0, removing it.
  message.data.data32[0] = show ? 0 : 1;
  message.data.data32[1] = skip;
  message.data.data32[3] = 1;  // from an application
  xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  // xcb buffers requests, so without this the message could wait unsent.
  xcb_flush(connection);
}

}  // namespace desktop
