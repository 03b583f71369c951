"""What a user does with the real KOLT2 window, from start to finish, on a private X server.

    journeys.py NAME --kolt2 PROGRAM --sim JOURNEY_SIM --out FOLDER

Runs one journey (or the accessibility check) and exits 0 when it passed. Each step leaves a
screenshot NN-step.png in FOLDER, beside the simulator's command logs. The window is found and
read through AT-SPI and driven with real pointer clicks and key presses; the simulated cutter says
what reached the machine.

What AT-SPI shows of the window: names and states of every control, the texts of the edits and
of the drop-down lists, the scroll bar's value and range, and message boxes with their text. The
value labels (model name, paper size, mark offsets) are named after their field and carry no
readable text, so the journeys check those values through what the window does with them: the
commands it sends back and the controls that depend on the model.
"""

import argparse
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree

from desktop import Desktop, JourneyFailure, Simulator, check, check_equal, wait_until

ESC = "\\x1B"  # as the simulator's log shows the escape byte
CONNECT_QUERIES = ["OH;", f"{ESC}.R1:", f"{ESC}.R3:", f"{ESC}.R4:"]
MARK_OFFSET_QUERY = f"{ESC}.R5:"
CLOSING = f"{ESC}.C1;0;:"
CALIBRATION_BAND_MESSAGE = (
    "The actual output size should not differ from the test plot size by over 3%.Please check "
    "and enter the actual output size again.")

# What the simulator's machine holds at start, as the "Setting" page shows it.
START_SETTINGS = {"CBOffset": "0.250", "CBWeight": "Light", "CBAccel": "Fine",
                  "CBSmooth": "Enable", "CBUnroll": "Disable", "CBMedia": "Roll"}
START_FORCE = 100


def connect(desk, sim, with_mark_sensor=False):
    """Types the simulator's path into the connection list and presses Connect; checks the
    queries the machine got and waits until the window shows the settings."""
    desk.type_into(desk.find("CBConnects", "combo box"), sim.path)
    desk.press(desk.find("Connect", "push button"))
    expected = CONNECT_QUERIES + ([MARK_OFFSET_QUERY] if with_mark_sensor else [])
    check_equal(sim.take(len(expected)), expected, "queries of the Connect")
    desk.wait_for_text(desk.find("CBOffset", "combo box"), START_SETTINGS["CBOffset"])
    check(desk.no_message(), "a message box came up during the Connect")


def check_settings_page(desk, settings, force):
    for name, text in settings.items():
        desk.wait_for_text(desk.find(name, "combo box"), text)
    check_equal(desk.find("SBForce", "scroll bar").value, force, "SBForce position")


# ---- journeys ----

def connect_each_model(desk, sim_program):
    """Each kind of model: low-force with the mark sensor, no kind at all, low-force without."""
    rows = [
        # model, low-force, mark sensor, "DOVOV Offset Update" shown afterwards
        ("Marten 24 QV", True, True, True),
        # A model of neither kind leaves the button as the model before left it.
        ("Orca 60", False, False, True),
        ("Marten 24", True, False, False),
    ]
    for model, low_force, mark_sensor, mark_button_shown in rows:
        step = model.lower().replace(" ", "-")
        sim = Simulator(sim_program, desk.out_dir, step, model, mark=(40, -12))
        try:
            connect(desk, sim, with_mark_sensor=mark_sensor)
            check_settings_page(desk, START_SETTINGS, START_FORCE)
            force_bar = desk.find("SBForce", "scroll bar").queryValue()
            check_equal(force_bar.maximumValue, 250 if low_force else 400,
                        f"{model}: blade force maximum")
            check_equal(desk.has_state(desk.find("CBMedia", "combo box"), "sensitive"),
                        not low_force, f"{model}: media list enabled")
            check(desk.has_state(desk.find("Update", "push button"), "sensitive"),
                  f"{model}: Update stays disabled after the Connect")
            desk.screenshot(f"{step}-setting")

            desk.turn_to_page("Adjust")
            mark_button = desk.find("DOVOV Offset Update", "push button")
            check_equal(desk.has_state(mark_button, "showing"), mark_button_shown,
                        f"{model}: DOVOV Offset Update shown")
            desk.screenshot(f"{step}-adjust")
            desk.turn_to_page("Setting")
        finally:
            sim.stop()


def settings_update_then_reconnect(desk, sim_program):
    sim = Simulator(sim_program, desk.out_dir, "cutter", "Orca 60")
    try:
        connect(desk, sim)
        desk.screenshot("connected")

        chosen = {"CBOffset": "0.500", "CBWeight": "Heavy", "CBAccel": "Draft",
                  "CBSmooth": "Disable", "CBUnroll": "Enable", "CBMedia": "Single"}
        for name, item in chosen.items():
            desk.choose(desk.find(name, "combo box"), item)
        # The right arrow moves the bar by 1 and gives it the keyboard, the arrow keys go on.
        force_bar = desk.find("SBForce", "scroll bar")
        (x, y), (w, h) = force_bar.position, force_bar.size
        desk.click_at(x + w - 6, y + h // 2)
        desk.keys(*["Right"] * 49)
        wait_until(lambda: force_bar.value == 150, 3, f"SBForce at 150, is at {force_bar.value}")
        desk.screenshot("settings-chosen")

        desk.press(desk.find("Update", "push button"))
        # Indexes of the chosen items; 150 g on a model that is not low-force is code 96.
        check_equal(sim.take(8), [f"{ESC}.C1;16;5:", f"{ESC}.C1;17;0:", f"{ESC}.C1;18;1:",
                                  f"{ESC}.C1;19;0:", f"{ESC}.C1;20;1:", f"{ESC}.C1;21;0:",
                                  f"{ESC}.C1;22;96:", CLOSING], "commands of Update")
        desk.screenshot("updated")

        # The user moves things back on the screen; the machine has the new settings, and the
        # next Connect shows what it holds.
        desk.click_at(x + w - 6, y + h // 2)
        desk.keys("Home")
        wait_until(lambda: force_bar.value == 5, 3, "SBForce at its minimum")
        desk.choose(desk.find("CBOffset", "combo box"), "0.000")
        check_equal(sim.take(), [], "commands after moving the controls back")

        desk.press(desk.find("Connect", "push button"))
        check_equal(sim.take(len(CONNECT_QUERIES)), CONNECT_QUERIES, "queries of the reconnect")
        check_settings_page(desk, chosen, 150)
        desk.screenshot("reconnected")
    finally:
        sim.stop()


def scaling_test(desk, sim_program):
    sim = Simulator(sim_program, desk.out_dir, "cutter", "Orca 60")
    try:
        connect(desk, sim)
        desk.turn_to_page("Adjust")
        desk.type_into(desk.find("EdTestDraw_X", "text"), "50")
        desk.type_into(desk.find("EdTestDraw_Y", "text"), "80")
        desk.screenshot("sizes-entered")

        desk.press(desk.find("Scaling Test", "push button"))
        # A 50 x 80 mm square: 2000 x 3200 plotter units, drawn relative to where the pen is.
        check_equal(sim.take(6), ["VS30;", "SP1;", "PR;", "PU0,0;",
                                  "PD0,0,2000,0,0,3200,-2000,0,0,-3200;", "PU;"],
                    "commands of the scaling test")
        check(desk.no_message(), "a message box came up after the scaling test")
        desk.screenshot("square-drawn")
    finally:
        sim.stop()


def calibrate(desk, sim_program):
    sim = Simulator(sim_program, desk.out_dir, "cutter", "Orca 60")
    try:
        connect(desk, sim)
        desk.turn_to_page("Adjust")
        calibrate_button = desk.find("Calibrate", "push button")

        # Measured 101 x 97 mm of a 100 x 100 mm square: the machine's 10000 becomes 10100, 9700.
        desk.type_into(desk.find("EdMeasure_x", "text"), "101.0")
        desk.type_into(desk.find("EdMeasure_y", "text"), "97")
        desk.screenshot("measured-within-band")
        desk.press(calibrate_button)
        check_equal(sim.take(6), [f"{ESC}.C6;1;10100:", f"{ESC}.C6;0;9700:", CLOSING,
                                  f"{ESC}.C6;2;:", "PD;", "PU;"], "commands of Calibrate")
        check(desk.no_message(), "a message box came up after a calibration within the band")
        desk.screenshot("calibrated")

        # 110 mm measured for 100 mm is outside the band: a message, and nothing is sent.
        desk.type_into(desk.find("EdMeasure_x", "text"), "110")
        desk.press(calibrate_button)
        box, text = desk.message()
        check_equal(text, CALIBRATION_BAND_MESSAGE, "message for a size outside the band")
        desk.screenshot("outside-band-message")
        desk.dismiss(box)
        check_equal(sim.take(), [], "commands after a size outside the band")
        desk.screenshot("message-dismissed")
    finally:
        sim.stop()


def mark_offset_update(desk, sim_program):
    # The sensor sits 12 units (0.3 mm) off in X, 0 in Y.
    sim = Simulator(sim_program, desk.out_dir, "cutter", "Marten 24 QV", mark=(12, 0))
    try:
        connect(desk, sim, with_mark_sensor=True)
        desk.turn_to_page("Adjust")
        update = desk.find("DOVOV Offset Update", "push button")
        check(desk.has_state(update, "showing"), "DOVOV Offset Update is not shown")

        x_edit = desk.find("EdDOVOV_X_Offset", "text")
        y_edit = desk.find("EdDOVOV_Y_Offset", "text")
        desk.click(desk.find("Step up", "push button", root=desk.find("UpDown1")))
        desk.wait_for_text(x_edit, "0.025")
        step_down = desk.find("Step down", "push button", root=desk.find("UpDown2"))
        desk.click(step_down)
        desk.click(step_down)
        desk.wait_for_text(y_edit, "-0.05")
        desk.screenshot("adjusted-with-spinners")

        # Offset + adjustment, in plotter units; then the Connect runs again and reads the offsets
        # back. The adjustments stay in the edits, so the second press adds them once more to
        # what the machine reported after the first: that shows the read-back reached the window.
        for round_, (x, y) in enumerate([(13, -2), (14, -4)], start=1):
            desk.press(update)
            expected = [f"{ESC}.D6;{x};{y}:", CLOSING] + CONNECT_QUERIES + [MARK_OFFSET_QUERY]
            check_equal(sim.take(len(expected)), expected, f"commands of update {round_}")
            check(desk.no_message(), f"a message box came up after update {round_}")
            desk.screenshot(f"offsets-updated-{round_}")
    finally:
        sim.stop()


# ---- accessibility ----

# Every control of the window by the name AT-SPI tools find it by: its caption, or for a control
# without one its field name; with its role and the page it is on (None: the top strip).
CONTROLS = [
    ("CBConnects", "combo box", None), ("Connect", "push button", None),
    ("Model", "label", None), ("LaMName", "label", None),
    ("Version", "label", None), ("LaVer", "label", None),
    ("Setting", "page tab", None), ("Adjust", "page tab", None),
    ("Paper Length (X)", "label", "Setting"), ("LaLength", "label", "Setting"),
    ("Paper Width (Y)", "label", "Setting"), ("LaWidth", "label", "Setting"),
    ("Blade Force", "label", "Setting"), ("LaForce", "label", "Setting"),
    ("g", "label", "Setting"), ("SBForce", "scroll bar", "Setting"),
    ("Blade Offset", "label", "Setting"), ("CBOffset", "combo box", "Setting"),
    ("Media Type", "label", "Setting"), ("CBMedia", "combo box", "Setting"),
    ("Media Weight", "label", "Setting"), ("CBWeight", "combo box", "Setting"),
    ("Auto Unroll", "label", "Setting"), ("CBUnroll", "combo box", "Setting"),
    ("Vecter Quality", "label", "Setting"), ("CBAccel", "combo box", "Setting"),
    ("Vecter Smooth", "label", "Setting"), ("CBSmooth", "combo box", "Setting"),
    ("Update", "push button", "Setting"),
    ("STEP1", "label", "Adjust"), ("Draw a square for testing", "label", "Adjust"),
    ("EdTestDraw_X", "text", "Adjust"), ("EdTestDraw_Y", "text", "Adjust"),
    ("Scaling Test", "push button", "Adjust"),
    ("STEP2", "label", "Adjust"), ("Measure and enter the actual output", "label", "Adjust"),
    ("EdMeasure_x", "text", "Adjust"), ("EdMeasure_y", "text", "Adjust"),
    ("Calibrate", "push button", "Adjust"),
    ("DOVOV Offset Function", "label", "Adjust"),
    ("KRS X Offset", "label", "Adjust"), ("LaDOVOV_X_Offset", "label", "Adjust"),
    ("EdDOVOV_X_Offset", "text", "Adjust"), ("UpDown1", None, "Adjust"),
    ("KRS Y Offset", "label", "Adjust"), ("LaDOVOV_Y_Offset", "label", "Adjust"),
    ("EdDOVOV_Y_Offset", "text", "Adjust"), ("UpDown2", None, "Adjust"),
]
# Captions that stand more than once, each with how often.
REPEATED_CAPTIONS = [("mm", "label", "Setting", 3), ("mm", "label", "Adjust", 6),
                     ("Length (X)", "label", "Adjust", 2), ("Width (Y)", "label", "Adjust", 2),
                     ("Adjust ", "label", "Adjust", 2)]
HIDDEN_FIELDS = ["LaSpeed", "LaOffset", "LaAccel", "LaSmooth", "LaUnroll", "LaMedia", "LaWeight",
                 "LaXScale", "LaYScale", "LaCName", "LaDate", "LaTime", "KRSOFFSET_outputevalue"]
INTERACTIVE_ROLES = {"push button", "combo box", "text", "scroll bar", "page tab", "spin button",
                     "check box", "radio button", "slider", "toggle button"}


def showing_on(desk, page):
    """The controls of the top strip and of this page, as the user sees them now."""
    return [(name, role) for name, role, on in CONTROLS if on in (None, page)]


def accessible_names(desk, _sim_program):
    check_equal(desk.window.name, "KOLT2", "the window's accessible name")
    for page in ("Setting", "Adjust"):
        desk.turn_to_page(page)
        desk.screenshot(f"page-{page.lower()}")
        for name, role in showing_on(desk, page):
            node = desk.find(name, role)
            check(desk.has_state(node, "showing"), f"{name} is not shown on page {page}")
        for name, role, on, count in REPEATED_CAPTIONS:
            if on == page:
                shown = [n for n in desk.find_all(name, role) if desk.has_state(n, "showing")]
                check_equal(len(shown), count, f"{name!r} captions shown on page {page}")
        for updown in ("UpDown1", "UpDown2"):
            for arrow in ("Step up", "Step down"):
                node = desk.find(arrow, "push button", root=desk.find(updown))
                check_equal(desk.has_state(node, "showing"), page == "Adjust",
                            f"{updown} {arrow} shown on page {page}")

    # Not offered until a model with the mark sensor is connected.
    mark_button = desk.find("DOVOV Offset Update", "push button")
    check(not desk.has_state(mark_button, "showing"), "DOVOV Offset Update shown at start")
    for name in HIDDEN_FIELDS:
        check(all(not desk.has_state(n, "showing") for n in desk.find_all(name)),
              f"the hidden field {name} is shown to accessibility tools")

    # No control the user can operate is left without a name. The edit field and the list inside
    # a drop-down list are parts of the named list, and read as such.
    nameless = [n for n in desk.app.findChildren(lambda n: n.roleName in INTERACTIVE_ROLES)
                if not n.name and n.parent.roleName != "combo box"]
    check_equal([(n.roleName, n.parent.name) for n in nameless], [], "controls without a name")


JOURNEYS = {f.__name__: f for f in (connect_each_model, settings_update_then_reconnect,
                                    scaling_test, calibrate, mark_offset_update,
                                    accessible_names)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("journey", choices=sorted(JOURNEYS))
    parser.add_argument("--kolt2", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    try:
        with Desktop(args.kolt2, args.out) as desk:
            try:
                JOURNEYS[args.journey](desk, args.sim)
            except JourneyFailure:
                if desk.window_alive():
                    desk.screenshot("failed")
                raise
            check(desk.window_alive(), "the window ended during the journey")
    except JourneyFailure as failure:
        print(f"journey {args.journey} failed: {failure}", file=sys.stderr)
        return 1
    print(f"journey {args.journey} passed; screenshots in {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
