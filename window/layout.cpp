#include "window/layout.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "exchange/setting_lists.h"

namespace kolt2::window {

namespace {

// A control that the handlers reach: its name, and its member of FormControls of that name.
template <typename Interface>
struct Bound {
  std::string_view name;
  Interface* FormControls::*member;
};

// Writes a control's name once, for both its row's name and its member.
#define KOLT2_BOUND(member) \
  { #member, &FormControls::member }

// A label of text that no code changes: a unit or a number, the same in every language.
constexpr ControlRow Unit(std::string_view parent, std::string_view text, int left, int top,
                          ControlMember member = {}) {
  ControlRow row(member);
  row.kind = ControlKind::Label;
  row.parent = parent;
  row.left = left;
  row.top = top;
  row.caption = text;
  return row;
}

// A label of the program's words, shown in the user's language.
constexpr ControlRow Caption(std::string_view parent, TextId text, int left, int top) {
  ControlRow row = Unit(parent, text, left, top);
  row.words = true;
  return row;
}

// A label whose text code changes; its first text is a value, not words.
constexpr ControlRow Field(std::string_view parent, Bound<Label> label, std::string_view text,
                           int left, int top) {
  ControlRow row = Unit(parent, text, left, top, label.member);
  row.name = label.name;
  return row;
}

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

template <typename Interface>
constexpr ControlRow Sized(ControlKind kind, std::string_view parent, Bound<Interface> control,
                           int left, int top, int width, int height) {
  return Sized(kind, parent, control.name, left, top, width, height, control.member);
}

constexpr ControlRow PushButton(std::string_view parent, Bound<Button> button, TextId caption,
                                int left, int top, int width, int height) {
  ControlRow row = Sized(ControlKind::Button, parent, button, left, top, width, height);
  row.caption = caption;
  row.words = true;
  return row;
}

constexpr ControlRow LineEdit(std::string_view parent, Bound<Edit> edit, std::string_view text,
                              int left, int top, int width, int height) {
  ControlRow row = Sized(ControlKind::Edit, parent, edit, left, top, width, height);
  row.caption = text;
  return row;
}

// A list of numbers, or of entries found at run time.
constexpr ControlRow List(std::string_view parent, Bound<DropDownList> list,
                          std::span<const std::string_view> items, int left, int top, int width,
                          int height) {
  ControlRow row = Sized(ControlKind::DropDownList, parent, list, left, top, width, height);
  row.items = items;
  row.englishItems = items;
  return row;
}

// A list whose items are the program's words (exchange/setting_lists.h).
constexpr ControlRow WordList(std::string_view parent, Bound<DropDownList> list,
                              std::span<const std::string_view> items, int left, int top, int width,
                              int height) {
  ControlRow row = List(parent, list, items, left, top, width, height);
  row.words = true;
  return row;
}

constexpr ControlRow WithRange(ControlRow row, int minimum, int maximum, int position) {
  row.minimum = minimum;
  row.maximum = maximum;
  row.position = position;
  return row;
}

constexpr ControlRow HorizontalBar(std::string_view parent, Bound<ScrollBar> bar, int left, int top,
                                   int width, int height, int minimum, int maximum, int position) {
  return WithRange(Sized(ControlKind::ScrollBar, parent, bar, left, top, width, height), minimum,
                   maximum, position);
}

// A spinner of -100 to 100 steps, standing at 0. The handlers meet it only through its steps.
constexpr ControlRow Spinner(std::string_view parent, std::string_view name, int left, int top) {
  return WithRange(Sized(ControlKind::UpDown, parent, name, left, top, 17, 24), -100, 100, 0);
}

constexpr ControlRow Page(std::string_view pageControl, std::string_view name, TextId caption) {
  ControlRow row;
  row.name = name;
  row.kind = ControlKind::Page;
  row.parent = pageControl;
  row.caption = caption;
  row.words = true;
  return row;
}

constexpr TimerRow Ticking(Bound<Timer> timer,
                           std::chrono::milliseconds TimerIntervals::*interval) {
  return {timer.name, timer.member, interval};
}

constexpr std::string_view kWindow = kWindowName;
constexpr std::string_view kSetting = "TabSheet1";
constexpr std::string_view kAdjust = "TabSheet2";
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
    // TRANSLATORS: the button that opens the chosen connection and reads the cutter. Messages
    // name it ("press Connect"): use the same word there.
    PushButton(kWindow, KOLT2_BOUND(BuConnect), Translatable("Connect"), 112, 8, 65, 21)
        .Disabled()
        .Tab(0),
    // TRANSLATORS: beside the model name the cutter reports.
    Caption(kWindow, Translatable("Model"), 180, 4),
    Field(kWindow, KOLT2_BOUND(LaMName), " ", 224, 4),
    // TRANSLATORS: beside the firmware version the cutter reports.
    Caption(kWindow, Translatable("Version"), 180, 20),
    Field(kWindow, KOLT2_BOUND(LaVer), " ", 236, 20),
    Sized(ControlKind::PageControl, kWindow, "TSSetting", 5, 36, 309, 361).Tab(2),
    // TRANSLATORS: the tab of the page with the cutting settings.
    Page("TSSetting", kSetting, Translatable("Setting")),
    // TRANSLATORS: the tab of the page with the scale calibration and the mark-sensor offsets.
    Page("TSSetting", kAdjust, Translatable("Adjust")),

    // ---- page "Setting" ----
    // TRANSLATORS: the length of the area the cutter can cut, as it reports it.
    Caption(kSetting, Translatable("Paper Length (X)"), 12, 8),
    Field(kSetting, KOLT2_BOUND(LaLength), "0", 128, 8),
    Unit(kSetting, "mm", 200, 8),
    Caption(kSetting, Translatable("Paper Width (Y)"), 12, 28),
    Field(kSetting, KOLT2_BOUND(LaWidth), "0", 128, 28),
    Unit(kSetting, "mm", 200, 28),
    // TRANSLATORS: the force on the blade, in grams.
    Caption(kSetting, Translatable("Blade Force"), 12, 64),
    Field(kSetting, KOLT2_BOUND(LaForce), "0", 132, 64),
    Unit(kSetting, "g", 168, 64),
    HorizontalBar(kSetting, KOLT2_BOUND(SBForce), 48, 84, 149, 17, 5, 400, 5).Tab(7),
    // TRANSLATORS: the distance from the blade's axis to its tip, in mm.
    Caption(kSetting, Translatable("Blade Offset"), 12, 108),
    List(kSetting, KOLT2_BOUND(CBOffset), kOffsetItems, 124, 104, 75, 24).Tab(10),
    Unit(kSetting, "mm", 200, 108),
    Caption(kSetting, Translatable("Media Type"), 12, 132),
    WordList(kSetting, KOLT2_BOUND(CBMedia), kMediaItems, 124, 128, 75, 24).Tab(3),
    Caption(kSetting, Translatable("Media Weight"), 12, 156),
    WordList(kSetting, KOLT2_BOUND(CBWeight), kWeightItems, 124, 152, 75, 24).Tab(8),
    // TRANSLATORS: whether the cutter pulls media off the roll by itself.
    Caption(kSetting, Translatable("Auto Unroll"), 12, 180),
    WordList(kSetting, KOLT2_BOUND(CBUnroll), kOnOffItems, 124, 176, 75, 24).Tab(4),
    // TRANSLATORS: "Vecter" is a misspelling of "Vector" that the English keeps; translate as
    // vector
    // (cutting) quality.
    Caption(kSetting, Translatable("Vecter Quality"), 12, 204),
    WordList(kSetting, KOLT2_BOUND(CBAccel), kQualityItems, 124, 200, 75, 24).Tab(5),
    // TRANSLATORS: "Vecter" is a misspelling of "Vector" that the English keeps; translate as
    // vector
    // smoothing.
    Caption(kSetting, Translatable("Vecter Smooth"), 12, 228),
    WordList(kSetting, KOLT2_BOUND(CBSmooth), kOnOffItems, 124, 224, 75, 24).Tab(6),
    // TRANSLATORS: the button that writes the settings to the cutter.
    PushButton(kSetting, KOLT2_BOUND(BuUpdate), Translatable("Update"), 12, 260, 75, 25)
        .Disabled()
        .Tab(9),

    // ---- page "Adjust" ----
    // TRANSLATORS: the first step of the scale calibration.
    Caption(kAdjust, Translatable("STEP1"), 112, 4).Filled(kSkyBlue),
    Caption(kAdjust, Translatable("Draw a square for testing"), 0, 24),
    Caption(kAdjust, Translatable("Length (X)"), 4, 52),
    LineEdit(kAdjust, KOLT2_BOUND(EdTestDraw_X), "100.0", 80, 52, 37, 17).Unframed().Tab(13),
    Unit(kAdjust, "mm", 128, 52),
    // TRANSLATORS: the button that plots the test square.
    PushButton(kAdjust, KOLT2_BOUND(BuScale1), Translatable("Scaling Test"), 188, 62, 97, 25)
        .Tab(11),
    Caption(kAdjust, Translatable("Width (Y)"), 4, 84),
    LineEdit(kAdjust, KOLT2_BOUND(EdTestDraw_Y), "100.0", 80, 84, 37, 17).Unframed().Tab(14),
    Unit(kAdjust, "mm", 128, 84),

    Caption(kAdjust, Translatable("STEP2"), 112, 112).Filled(kSkyBlue),
    Caption(kAdjust, Translatable("Measure and enter the actual output"), 0, 132),
    Caption(kAdjust, Translatable("Length (X)"), 4, 158),
    LineEdit(kAdjust, KOLT2_BOUND(EdMeasure_x), "100.0", 80, 156, 60, 24).Tab(15),
    Unit(kAdjust, "mm", 152, 160),
    PushButton(kAdjust, KOLT2_BOUND(BuScale2), Translatable("Calibrate"), 192, 176, 75, 21).Tab(12),
    Caption(kAdjust, Translatable("Width (Y)"), 4, 186),
    LineEdit(kAdjust, KOLT2_BOUND(EdMeasure_y), "100.0", 80, 184, 60, 24).Tab(16),
    Unit(kAdjust, "mm", 152, 188),

    // TRANSLATORS: DOVOV is the name of the registration-mark sensor system; keep it.
    Caption(kAdjust, Translatable("DOVOV Offset Function"), 64, 216).Filled(kSkyBlue),
    // TRANSLATORS: KRS is the name of the registration-mark sensor; the offset between the
    // sensor and the blade along X.
    Caption(kAdjust, Translatable("KRS X Offset"), 2, 245),
    Field(kAdjust, KOLT2_BOUND(LaDOVOV_X_Offset), "0.000", 92, 245),
    // TRANSLATORS: before the edit that takes the adjustment to add to the offset, in mm. Keep
    // the space at the end, and keep it short: the edit follows right after it.
    Caption(kAdjust, Translatable("Adjust "), 138, 244),
    LineEdit(kAdjust, KOLT2_BOUND(EdDOVOV_X_Offset), "0", 184, 243, 45, 24).Tab(18),
    Spinner(kAdjust, "UpDown1", 229, 243).Tab(20),
    Unit(kAdjust, "mm", 248, 246),

    Caption(kAdjust, Translatable("KRS Y Offset"), 2, 276),
    Field(kAdjust, KOLT2_BOUND(LaDOVOV_Y_Offset), "0.000", 92, 276),
    Caption(kAdjust, Translatable("Adjust "), 138, 274),
    LineEdit(kAdjust, KOLT2_BOUND(EdDOVOV_Y_Offset), "0.000", 184, 272, 45, 24).Tab(19),
    Spinner(kAdjust, "UpDown2", 229, 271).Tab(21),
    Unit(kAdjust, "mm", 248, 276),

    // TRANSLATORS: the button that writes the adjusted offsets to the cutter.
    PushButton(kAdjust, KOLT2_BOUND(BuDOVOVUpdate), Translatable("DOVOV Offset Update"), 28, 299,
               143, 27)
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

constexpr FormLayout kMainForm = MakeMainForm();

// The layout in one language: the rows, whose words point into the language's catalog, which
// lives as long as the program, and the lists of translated items.
struct TranslatedLayout {
  std::vector<ControlRow> controls;
  std::deque<std::vector<std::string_view>> itemLists;
  FormLayout form;
};

std::unique_ptr<TranslatedLayout> Translate(const FormLayout& english,
                                            const Translation& translation) {
  auto translated = std::make_unique<TranslatedLayout>();
  for (const ControlRow& row : english.controls) {
    ControlRow shown = row;
    if (row.words) {
      shown.caption = translation.Find(row.caption);
      std::vector<std::string_view>& items = translated->itemLists.emplace_back();
      for (const std::string_view item : row.items) items.push_back(translation.Find(item));
      shown.items = items;
    }
    translated->controls.push_back(shown);
  }
  translated->form = english;
  translated->form.controls = translated->controls;
  return translated;
}

}  // namespace

const FormLayout& MainFormLayout() {
  return kMainForm;
}

const FormLayout& MainFormLayout(const Translation& translation) {
  if (translation.Language().empty()) return kMainForm;
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<TranslatedLayout>, std::less<>> made;
  const std::lock_guard lock(mutex);
  std::unique_ptr<TranslatedLayout>& layout = made[translation.Language()];
  if (!layout) layout = Translate(kMainForm, translation);
  return layout->form;
}

std::string_view AccessibleName(const ControlRow& row) {
  if (row.name.empty() || row.kind == ControlKind::Button || row.kind == ControlKind::Page)
    return row.caption;
  return row.name;
}

}  // namespace kolt2::window
