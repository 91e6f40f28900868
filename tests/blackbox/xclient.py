"""What a window manager or another program does to ORVEN's window, for the
tests: `close WINDOW` asks the window to close (WM_DELETE_WINDOW), and
`steal-focus` maps a window of its own and gives it the keyboard focus."""

import sys

from Xlib import X, display, protocol


def close(d, window_id):
    window = d.create_resource_object("window", window_id)
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    d.sync()


def steal_focus(d):
    screen = d.screen()
    other = screen.root.create_window(900, 700, 50, 50, 0, screen.root_depth, X.InputOutput,
                                      event_mask=X.ExposureMask | X.StructureNotifyMask)
    other.map()
    d.sync()
    while d.next_event().type != X.MapNotify:
        pass
    other.set_input_focus(X.RevertToParent, X.CurrentTime)
    d.sync()


def main():
    d = display.Display()
    if sys.argv[1] == "close":
        close(d, int(sys.argv[2], 16))
    else:
        steal_focus(d)


if __name__ == "__main__":
    main()
