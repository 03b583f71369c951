"""A private desktop for driving the real KOLT2 window as a user does.

Desktop starts its own X server (Xvfb, on a display number the server picks), the AT-SPI bus on
the D-Bus session the test runs in (the caller wraps the run in dbus-run-session), and the kolt2
program with Qt's accessibility bridge switched on. Controls are found by their accessible names
through AT-SPI (dogtail), and driven with real X input through xdotool: pointer clicks at the
controls' screen positions and typed keys. Screenshots of every step go to the journey's output
folder.

Simulator runs the journey's cutter (journey_sim) on a pseudo-terminal and reads back, from the
log it writes, every command the window sent.

Every wait here is bounded: a journey either passes or fails with what it waited for.
"""

import os
import pathlib
import select
import shutil
import signal
import subprocess
import tempfile
import time


class JourneyFailure(Exception):
    pass


def wait_until(predicate, timeout, what):
    """Polls predicate until it returns a true value, which is returned; fails after timeout s."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = predicate()
        except Exception:  # the AT-SPI tree changes under a search while the window works
            value = None
        if value:
            return value
        if time.monotonic() >= deadline:
            raise JourneyFailure(f"waited {timeout} s for {what}")
        time.sleep(0.03)


def check(condition, message):
    if not condition:
        raise JourneyFailure(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise JourneyFailure(f"{what}: expected {expected!r}, got {actual!r}")


def _read_line(stream, timeout, what):
    ready, _, _ = select.select([stream], [], [], timeout)
    if not ready:
        raise JourneyFailure(f"waited {timeout} s for {what}")
    line = stream.readline()
    if not line:
        raise JourneyFailure(f"{what}: the program ended first")
    return line.strip()


def _stop(process, timeout=5):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout)


class Simulator:
    """One simulated cutter on a pty, with its command log."""

    def __init__(self, program, folder, name, model, mark=None):
        self.log_path = pathlib.Path(folder) / f"{name}-commands.log"
        args = [program, "--log", str(self.log_path), "--model", model]
        if mark is not None:
            args += ["--mark", f"{mark[0]},{mark[1]}"]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        self.path = _read_line(self.process.stdout, 10, f"the simulator's pty ({model})")
        self._seen = 0

    def commands(self):
        text = self.log_path.read_text(encoding="ascii") if self.log_path.exists() else ""
        return text.splitlines()

    def take(self, at_least=0, timeout=5):
        """The commands received since the last take, once at least at_least have arrived and
        nothing more came for a moment (so that extra commands are seen, too)."""
        wait_until(lambda: len(self.commands()) - self._seen >= at_least, timeout,
                   f"{at_least} commands at the simulator, got {self.commands()[self._seen:]}")
        count = len(self.commands())
        while True:
            time.sleep(0.25)
            now = len(self.commands())
            if now == count:
                break
            count = now
        new = self.commands()[self._seen:count]
        self._seen = count
        return new

    def stop(self):
        _stop(self.process)


class Desktop:
    """Xvfb, the AT-SPI bus and the kolt2 window; a context manager that stops all three."""

    SCREEN = "1024x768x24"

    def __init__(self, kolt2, out_dir):
        self.kolt2 = kolt2
        self.out_dir = pathlib.Path(out_dir)
        self._processes = []
        self._shots = 0
        self._runtime = tempfile.mkdtemp(prefix="kolt2-journey-")
        self._index = None
        self._gdk = None
        self.app = None

    # ---- start and stop ----

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        if self._gdk is not None:
            # Gdk ends the process when its X server goes away under an open connection.
            self._gdk.Display.get_default().close()
        for process in reversed(self._processes):
            _stop(process)
        shutil.rmtree(self._runtime, ignore_errors=True)
        return False

    def _spawn(self, args, **kwargs):
        process = subprocess.Popen(args, **kwargs)
        self._processes.append(process)
        return process

    def _start(self):
        if os.environ.get("DBUS_SESSION_BUS_ADDRESS") is None:
            raise JourneyFailure("no D-Bus session: run the journey under dbus-run-session")
        if self.out_dir.exists():
            shutil.rmtree(self.out_dir)
        self.out_dir.mkdir(parents=True)

        read_end, write_end = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.SCREEN,
                     "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                    stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as reader:
            display = _read_line(reader, 10, "the X server's display number")
        os.environ["DISPLAY"] = f":{display}"
        os.environ["XDG_RUNTIME_DIR"] = self._runtime

        self._spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        self._wait_for_a11y_bus()

        env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.window_process = self._spawn([self.kolt2], env=env)
        # The window is mapped once xdotool finds it by its caption.
        try:
            subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^KOLT2$"],
                           check=True, stdout=subprocess.DEVNULL, timeout=10)
        except subprocess.TimeoutExpired:
            raise JourneyFailure("waited 10 s for the KOLT2 window to show") from None

        # dogtail reads DISPLAY when imported. Its own check looks for GNOME's accessibility
        # setting, which a Qt program on a bare X server neither has nor needs.
        from dogtail import config
        config.config.checkForA11y = False
        config.config.logDebugToFile = False
        config.config.searchShowingOnly = False
        from dogtail import tree
        self._tree = tree
        self.app = wait_until(lambda: tree.root.application("kolt2", retry=False), 10,
                              "kolt2 on the AT-SPI bus")
        self.window = self.find("KOLT2", "filler")

    def _wait_for_a11y_bus(self):
        from gi.repository import Gio, GLib
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

        def owned():
            reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameHasOwner",
                                  GLib.Variant("(s)", ("org.a11y.Bus",)), None,
                                  Gio.DBusCallFlags.NONE, 1000, None)
            return reply.unpack()[0]
        wait_until(owned, 10, "the AT-SPI bus launcher")

    def window_alive(self):
        return self.window_process.poll() is None

    # ---- finding controls ----

    def _walk(self, root):
        """(name, role, node) of every node below root, read in one pass over the tree: each
        property read is a round trip to the window, so searches work on this list."""
        found = []
        pending = list(root.children)
        while pending:
            node = pending.pop()
            found.append((node.name, node.roleName, node))
            pending.extend(node.children)
        return found

    def find_all(self, name, role=None, root=None):
        if root is None:
            if self._index is None:
                self._index = self._walk(self.app)
            nodes = self._index
        else:
            nodes = self._walk(root)
        return [node for n, r, node in nodes if n == name and (role is None or r == role)]

    def find(self, name, role=None, root=None, timeout=5):
        """The one control with this accessible name (and role); fails if there are several."""
        def lookup():
            found = self.find_all(name, role, root)
            if not found:
                self._index = None  # the window may have made it since the tree was read
            return found
        found = wait_until(lookup, timeout, f"a control named {name!r} ({role or 'any role'})")
        check(len(found) == 1, f"{len(found)} controls named {name!r}")
        return found[0]

    @staticmethod
    def has_state(node, state_name):
        import pyatspi
        return node.getState().contains(getattr(pyatspi, "STATE_" + state_name.upper()))

    def edit_text(self, combo_or_edit):
        """The text a drop-down list or an edit shows."""
        if combo_or_edit.roleName == "combo box":
            edit = [c for c in combo_or_edit.children if c.roleName == "text"]
            check(len(edit) == 1, f"{combo_or_edit.name} has no edit field")
            return edit[0].text
        return combo_or_edit.text

    def wait_for_text(self, node, expected, timeout=5):
        try:
            wait_until(lambda: self.edit_text(node) == expected, timeout,
                       f"{node.name} to show {expected!r}")
        except JourneyFailure:
            raise JourneyFailure(
                f"{node.name}: expected {expected!r}, shows {self.edit_text(node)!r}") from None

    def wait_for_state(self, node, state_name, present=True, timeout=5):
        wait_until(lambda: self.has_state(node, state_name) == present, timeout,
                   f"{node.name} to be {'' if present else 'not '}{state_name}")

    # ---- real input ----

    @staticmethod
    def _xdotool(*args):
        try:
            subprocess.run(["xdotool", *args], check=True, timeout=10)
        except (subprocess.CalledProcessError, subprocess.TimeoutExpired) as error:
            raise JourneyFailure(str(error)) from None

    def click_at(self, x, y):
        # The X server takes the move and the click in this order. (No --sync: it waits for the
        # pointer to move, for ever when it already stands there.)
        self._xdotool("mousemove", str(x), str(y), "click", "1")

    def click(self, node, dx=None):
        """A left click on the control's centre, or dx pixels from its left edge."""
        check(self.has_state(node, "showing"), f"{node.name} is not on the screen")
        (x, y), (w, h) = node.position, node.size
        self.click_at(x + (w // 2 if dx is None else dx), y + h // 2)

    def press(self, button, timeout=5):
        """Clicks a button once it is enabled; the action buttons come back 2 s after a press."""
        self.wait_for_state(button, "sensitive", True, timeout)
        self.click(button)

    def keys(self, *names):
        self._xdotool("key", "--clearmodifiers", *names)

    def type_into(self, node, text):
        """Clicks into an edit (or a drop-down list's edit field), replaces its text by typing."""
        target = node
        if node.roleName == "combo box":
            target = [c for c in node.children if c.roleName == "text"][0]
        self.click(target, dx=8)
        self.wait_for_state(target, "focused")
        self.keys("ctrl+a")
        self._xdotool("type", "--delay", "2", "--", text)
        self.wait_for_text(node, text)

    def choose(self, combo, item):
        """Opens a drop-down list with its arrow and clicks the item."""
        (x, y), (w, h) = combo.position, combo.size
        self.click_at(x + w - 8, y + h // 2)
        entry = wait_until(
            lambda: next((n for n in self.find_all(item, "list item", combo)
                          if self.has_state(n, "showing")), None),
            3, f"{item!r} in the open list {combo.name}")
        self.click(entry)
        self.wait_for_text(combo, item)

    def turn_to_page(self, caption):
        self.click(self.find(caption, "page tab"))
        wait_until(lambda: self.has_state(self.find(caption, "filler"), "showing"), 3,
                   f"page {caption!r} to show")

    # ---- messages ----

    def _open_message_boxes(self):
        # Message boxes are windows of their own: children of the application, not of the window.
        return [n for n in self.app.children
                if n.roleName == "alert" and self.has_state(n, "showing")]

    def message(self, timeout=3):
        """The open message box and its text, waited for."""
        box = wait_until(lambda: next(iter(self._open_message_boxes()), None), timeout,
                         "a message box")
        labels = [node for _, role, node in self._walk(box) if role == "label" and node.name]
        return box, "\n".join(label.name for label in labels)

    def no_message(self):
        return not self._open_message_boxes()

    def dismiss(self, box):
        self.click(self.find("OK", "push button", root=box))
        wait_until(lambda: not self.has_state(box, "showing"), 3, "the message box to close")

    # ---- screenshots ----

    def screenshot(self, step):
        """Saves the screen as NN-step.png in the journey's folder."""
        import gi
        gi.require_version("Gdk", "3.0")
        from gi.repository import Gdk
        self._gdk = Gdk
        self._shots += 1
        path = self.out_dir / f"{self._shots:02d}-{step}.png"
        screen = Gdk.get_default_root_window()
        # What AT-SPI reports has changed already; Qt paints it on its next pass of the event
        # loop, a few milliseconds later.
        time.sleep(0.15)
        picture = Gdk.pixbuf_get_from_window(screen, 0, 0, screen.get_width(),
                                             screen.get_height())
        check(picture is not None and picture.savev(str(path), "png", [], []),
              f"cannot save {path}")
        return path
