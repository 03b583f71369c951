/*
 * Builds the main window's description as constants: small constexpr functions each turn one short
 * call into a row, and the arrays of rows are gathered into a single layout. The specific
 * functions go through Caption or Sized, which fill the common fields; modifiers such as Tab or
 * Hidden then return changed copies. Each row that code reaches carries a member pointer, through
 * which a back-end and the handlers meet at the same FormControls entry. The layout holds only
 * views of the arrays, so a row added to an array needs no change elsewhere in the layout. A
 * separate function picks the name that accessibility tools get for a row.
 */
#include "window/layout.h"

#include "exchange/setting_lists.h"

namespace kolt2::window {

namespace {

// A control that the handlers reach: its name, and its member of FormControls of that name.
template <typename Interface>
struct Bound {
  // Views the string literal that KOLT2_BOUND makes, which lives as long as the program, so rows
  // can keep it without a copy.
  std::string_view name;
  // A place in FormControls, not a control: the table is fixed before any control exists. The type
  // also guards the rows, since a Button's member given to List does not compile.
  Interface* FormControls::*member;
};

// Writes a control's name once, for both its row's name and its member.
#define KOLT2_BOUND(member) \
  { #member, &FormControls::member }

// Width and height stay 0 and the name stays empty, which suits a fixed text. Field passes a
// member as well, for a label that handlers write to.
constexpr ControlRow Caption(std::string_view parent, std::string_view text, int left, int top,
                             ControlMember member = {}) {
  ControlRow row(member);
  row.kind = ControlKind::Label;
  row.parent = parent;
  row.left = left;
  row.top = top;
  row.caption = text;
  return row;
}

// A label whose text code changes.
constexpr ControlRow Field(std::string_view parent, Bound<Label> label, std::string_view text,
                           int left, int top) {
  // The member has to go in here, where the row is constructed; the name is a plain field and can
  // follow.
  ControlRow row = Caption(parent, text, left, top, label.member);
  row.name = label.name;
  return row;
}

// Leaves caption, items and range at their defaults for the caller to fill in. Called directly
// with a plain name, it makes a control that has no member, such as the page control "TSSetting".
constexpr ControlRow Sized(ControlKind kind, std::string_view parent, std::string_view name,
                           int left, int top, int width, int height, ControlMember member = {}) {
  ControlRow row(member);
  row.name = name;
  row.kind = kind;
  row.parent = parent;
  row.left = left;
  row.top = top;
  row.width = width;
  row.height = height;
  return row;
}

// Splits a bound control into its name and member. It cannot take KOLT2_BOUND directly, because a
// braced list gives the compiler nothing to deduce Interface from; the functions below name the
// interface in their parameter and so fix the type first.
template <typename Interface>
constexpr ControlRow Sized(ControlKind kind, std::string_view parent, Bound<Interface> control,
                           int left, int top, int width, int height) {
  return Sized(kind, parent, control.name, left, top, width, height, control.member);
}

// A button starts enabled and shown unless its row says otherwise, as the rows of BuConnect,
// BuUpdate and BuDOVOVUpdate do.
constexpr ControlRow PushButton(std::string_view parent, Bound<Button> button,
                                std::string_view caption, int left, int top, int width,
                                int height) {
  ControlRow row = Sized(ControlKind::Button, parent, button, left, top, width, height);
  row.caption = caption;
  return row;
}

constexpr ControlRow LineEdit(std::string_view parent, Bound<Edit> edit, std::string_view text,
                              int left, int top, int width, int height) {
  ControlRow row = Sized(ControlKind::Edit, parent, edit, left, top, width, height);
  row.caption = text;
  return row;
}

// The items are viewed, not copied, so the array behind them must live as long as the table. An
// empty span, as CBConnects has, gives a list that starts empty; CBConnectsDropDown fills that one
// at run time.
constexpr ControlRow List(std::string_view parent, Bound<DropDownList> list,
                          std::span<const std::string_view> items, int left, int top, int width,
                          int height) {
  ControlRow row = Sized(ControlKind::DropDownList, parent, list, left, top, width, height);
  row.items = items;
  return row;
}

// Works on its own copy of the row, so it can wrap any call that makes one. The values are stored
// as given: callers keep the position within the range, as with 5 in 5 to 400.
constexpr ControlRow WithRange(ControlRow row, int minimum, int maximum, int position) {
  row.minimum = minimum;
  row.maximum = maximum;
  row.position = position;
  return row;
}

// Seven numbers in a row that the compiler cannot tell apart: the first four place the bar, the
// last three are its range and start. SBForce is thus 149 by 17 at (48, 84), running from 5 to 400
// and starting at 5.
constexpr ControlRow HorizontalBar(std::string_view parent, Bound<ScrollBar> bar, int left, int top,
                                   int width, int height, int minimum, int maximum, int position) {
  return WithRange(Sized(ControlKind::ScrollBar, parent, bar, left, top, width, height), minimum,
                   maximum, position);
}

// A spinner of -100 to 100 steps, standing at 0. The handlers meet it only through its steps.
constexpr ControlRow Spinner(std::string_view parent, std::string_view name, int left, int top) {
  // The size is fixed to fit the edit beside it: EdDOVOV_X_Offset starts at 184 and is 45 wide, so
  // it ends at 229, where UpDown1 begins. The name matters even without a member, since events are
  // routed by control name.
  return WithRange(Sized(ControlKind::UpDown, parent, name, left, top, 17, 24), -100, 100, 0);
}

// The name given here is what the controls on the page state as their parent, so the two must
// match exactly.
constexpr ControlRow Page(std::string_view pageControl, std::string_view name,
                          std::string_view caption) {
  ControlRow row;
  row.name = name;
  row.kind = ControlKind::Page;
  row.parent = pageControl;
  row.caption = caption;
  return row;
}

// The interval is a member pointer too, so the table stays constant while the durations come from
// whichever TimerIntervals it is applied to.
constexpr TimerRow Ticking(Bound<Timer> timer,
                           std::chrono::milliseconds TimerIntervals::*interval) {
  return {timer.name, timer.member, interval};
}

constexpr std::string_view kWindow = kWindowName;
// Used both for the Page row and as the parent of the controls on it, so a change here keeps them
// together.
constexpr std::string_view kSetting = "TabSheet1";
constexpr std::string_view kAdjust = "TabSheet2";
// The hidden fields' position follows from this: 311 + 20 = 331, so a wider window still leaves
// them outside.
constexpr int kClientWidth = 311;
constexpr int kClientHeight = 394;
// The hidden status fields stand right of the client area, one above the other.
constexpr int kHiddenLeft = kClientWidth + 20;

// Creation order is drawing order: where two controls touch (the list's right edge under
// "Connect"), the later one is on top.
constexpr ControlRow kControls[] = {
    // ---- top strip ----
    // The connection rules take a chosen entry by its position and typed text as it is typed: a
    // text that happens to match an entry (a model name, an empty one) must not choose that
    // device.
    List(kWindow, KOLT2_BOUND(CBConnects), {}, 4, 4, 109, 24).TypedTextNeverAnItem().Tab(1),
    PushButton(kWindow, KOLT2_BOUND(BuConnect), "Connect", 112, 8, 65, 21).Disabled().Tab(0),
    Caption(kWindow, "Model", 180, 4),
    Field(kWindow, KOLT2_BOUND(LaMName), " ", 224, 4),
    Caption(kWindow, "Version", 180, 20),
    Field(kWindow, KOLT2_BOUND(LaVer), " ", 236, 20),
    Sized(ControlKind::PageControl, kWindow, "TSSetting", 5, 36, 309, 361).Tab(2),
    Page("TSSetting", kSetting, "Setting"),
    Page("TSSetting", kAdjust, "Adjust"),

    // ---- page "Setting" ----
    Caption(kSetting, "Paper Length (X)", 12, 8),
    Field(kSetting, KOLT2_BOUND(LaLength), "0", 128, 8),
    Caption(kSetting, "mm", 200, 8),
    Caption(kSetting, "Paper Width (Y)", 12, 28),
    Field(kSetting, KOLT2_BOUND(LaWidth), "0", 128, 28),
    Caption(kSetting, "mm", 200, 28),
    Caption(kSetting, "Blade Force", 12, 64),
    Field(kSetting, KOLT2_BOUND(LaForce), "0", 132, 64),
    Caption(kSetting, "g", 168, 64),
    HorizontalBar(kSetting, KOLT2_BOUND(SBForce), 48, 84, 149, 17, 5, 400, 5).Tab(7),
    Caption(kSetting, "Blade Offset", 12, 108),
    List(kSetting, KOLT2_BOUND(CBOffset), kOffsetItems, 124, 104, 75, 24).Tab(10),
    Caption(kSetting, "mm", 200, 108),
    Caption(kSetting, "Media Type", 12, 132),
    List(kSetting, KOLT2_BOUND(CBMedia), kMediaItems, 124, 128, 75, 24).Tab(3),
    Caption(kSetting, "Media Weight", 12, 156),
    List(kSetting, KOLT2_BOUND(CBWeight), kWeightItems, 124, 152, 75, 24).Tab(8),
    Caption(kSetting, "Auto Unroll", 12, 180),
    List(kSetting, KOLT2_BOUND(CBUnroll), kOnOffItems, 124, 176, 75, 24).Tab(4),
    Caption(kSetting, "Vecter Quality", 12, 204),
    List(kSetting, KOLT2_BOUND(CBAccel), kQualityItems, 124, 200, 75, 24).Tab(5),
    Caption(kSetting, "Vecter Smooth", 12, 228),
    List(kSetting, KOLT2_BOUND(CBSmooth), kOnOffItems, 124, 224, 75, 24).Tab(6),
    PushButton(kSetting, KOLT2_BOUND(BuUpdate), "Update", 12, 260, 75, 25).Disabled().Tab(9),

    // ---- page "Adjust" ----
    Caption(kAdjust, "STEP1", 112, 4).Filled(kSkyBlue),
    Caption(kAdjust, "Draw a square for testing", 0, 24),
    Caption(kAdjust, "Length (X)", 4, 52),
    LineEdit(kAdjust, KOLT2_BOUND(EdTestDraw_X), "100.0", 80, 52, 37, 17).Unframed().Tab(13),
    Caption(kAdjust, "mm", 128, 52),
    PushButton(kAdjust, KOLT2_BOUND(BuScale1), "Scaling Test", 188, 62, 97, 25).Tab(11),
    Caption(kAdjust, "Width (Y)", 4, 84),
    LineEdit(kAdjust, KOLT2_BOUND(EdTestDraw_Y), "100.0", 80, 84, 37, 17).Unframed().Tab(14),
    Caption(kAdjust, "mm", 128, 84),

    Caption(kAdjust, "STEP2", 112, 112).Filled(kSkyBlue),
    Caption(kAdjust, "Measure and enter the actual output", 0, 132),
    Caption(kAdjust, "Length (X)", 4, 158),
    LineEdit(kAdjust, KOLT2_BOUND(EdMeasure_x), "100.0", 80, 156, 60, 24).Tab(15),
    Caption(kAdjust, "mm", 152, 160),
    PushButton(kAdjust, KOLT2_BOUND(BuScale2), "Calibrate", 192, 176, 75, 21).Tab(12),
    Caption(kAdjust, "Width (Y)", 4, 186),
    LineEdit(kAdjust, KOLT2_BOUND(EdMeasure_y), "100.0", 80, 184, 60, 24).Tab(16),
    Caption(kAdjust, "mm", 152, 188),

    Caption(kAdjust, "DOVOV Offset Function", 64, 216).Filled(kSkyBlue),
    Caption(kAdjust, "KRS X Offset", 2, 245),
    Field(kAdjust, KOLT2_BOUND(LaDOVOV_X_Offset), "0.000", 92, 245),
    Caption(kAdjust, "Adjust ", 138, 244),
    LineEdit(kAdjust, KOLT2_BOUND(EdDOVOV_X_Offset), "0", 184, 243, 45, 24).Tab(18),
    Spinner(kAdjust, "UpDown1", 229, 243).Tab(20),
    Caption(kAdjust, "mm", 248, 246),

    Caption(kAdjust, "KRS Y Offset", 2, 276),
    Field(kAdjust, KOLT2_BOUND(LaDOVOV_Y_Offset), "0.000", 92, 276),
    Caption(kAdjust, "Adjust ", 138, 274),
    LineEdit(kAdjust, KOLT2_BOUND(EdDOVOV_Y_Offset), "0.000", 184, 272, 45, 24).Tab(19),
    Spinner(kAdjust, "UpDown2", 229, 271).Tab(21),
    Caption(kAdjust, "mm", 248, 276),

    PushButton(kAdjust, KOLT2_BOUND(BuDOVOVUpdate), "DOVOV Offset Update", 28, 299, 143, 27)
        .Disabled()
        .Hidden()
        .Tab(17),

    // ---- hidden status fields: texts the window holds for code and never shows; outside the
    // client area and hidden as well, so that neither the user nor an accessibility tool meets
    // them ----
    Field(kWindow, KOLT2_BOUND(LaSpeed), "", kHiddenLeft, 0).Hidden(),
    Field(kWindow, KOLT2_BOUND(LaOffset), "", kHiddenLeft, 16).Hidden(),
    Field(kWindow, KOLT2_BOUND(LaAccel), "", kHiddenLeft, 32).Hidden(),
    Field(kWindow, KOLT2_BOUND(LaSmooth), "", kHiddenLeft, 48).Hidden(),
    Field(kWindow, KOLT2_BOUND(LaUnroll), "", kHiddenLeft, 64).Hidden(),
    Field(kWindow, KOLT2_BOUND(LaMedia), "", kHiddenLeft, 80).Hidden(),
    Field(kWindow, KOLT2_BOUND(LaWeight), "", kHiddenLeft, 96).Hidden(),
    Field(kWindow, KOLT2_BOUND(LaXScale), "", kHiddenLeft, 112).Hidden(),
    Field(kWindow, KOLT2_BOUND(LaYScale), "", kHiddenLeft, 128).Hidden(),
    Field(kWindow, KOLT2_BOUND(LaCName), "", kHiddenLeft, 144).Hidden(),
    Field(kWindow, KOLT2_BOUND(LaDate), "", kHiddenLeft, 160).Hidden(),
    Field(kWindow, KOLT2_BOUND(LaTime), "", kHiddenLeft, 176).Hidden(),
    Field(kWindow, KOLT2_BOUND(KRSOFFSET_outputevalue), "", kHiddenLeft, 192).Hidden(),
};

// The form's StopTimers walks these rows through their members, so a timer added here is also
// stopped when the window closes.
constexpr TimerRow kTimers[] = {
    // The status display after a Connect, the mark offsets after it, and the re-enabling of the
    // five action buttons.
    Ticking(KOLT2_BOUND(Timer1), &TimerIntervals::timer1Interval),
    Ticking(KOLT2_BOUND(Timer2), &TimerIntervals::timer2Interval),
    Ticking(KOLT2_BOUND(Timer3), &TimerIntervals::timer3Interval),
};

#undef KOLT2_BOUND

constexpr FormLayout MakeMainForm() {
  FormLayout form;
  form.name = kWindowName;
  form.caption = "KOLT2";
  // A screen position; that kHiddenLeft is also 331, within the window, is a coincidence of
  // numbers and neither depends on the other.
  form.left = 331;
  form.top = 128;
  form.clientWidth = kClientWidth;
  form.clientHeight = kClientHeight;
  form.fontFamily = "Arial";
  form.fontPixelHeight = 13;
  form.fontBold = true;
  form.controls = kControls;
  form.timers = kTimers;
  return form;
}

// Being constexpr, this is computed at compile time, so it is ready before any code runs. The
// spans in it are valid constants only because the arrays have static storage.
constexpr FormLayout kMainForm = MakeMainForm();

}  // namespace

// Each call returns the same unchanging object, so the reference can be kept.
const FormLayout& MainFormLayout() {
  return kMainForm;
}

// For example, BuConnect gives "Connect", a fixed "mm" gives "mm", and LaForce gives "LaForce".
// The result views the row's own strings.
std::string_view AccessibleName(const ControlRow& row) {
  if (row.name.empty() || row.kind == ControlKind::Button || row.kind == ControlKind::Page)
    return row.caption;
  // A named label is not called by its caption because code changes that text: LaForce starts at
  // "0" and then shows the force. Lists and the page control have no caption to use at all.
  return row.name;
}

}  // namespace kolt2::window
