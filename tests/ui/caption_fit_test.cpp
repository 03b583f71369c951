// Every caption of the window fits, in every language built into the program: measured with the
// window's own font (Arial bold, 13 pixels; Liberation Sans Bold has the same metrics and is the
// font measured here, read from its file so that no other font can stand in for it).
//
// The layout is fixed in pixels, so a translation that does not fit is shortened, never the
// layout. What fits:
//  * a button's caption within the button, inside its 3-pixel edge on either side;
//  * a drop-down list's items within the text field, which loses the 17-pixel arrow button and a
//    3-pixel edge on either side;
//  * a label, which sizes itself to its caption, overlaps no other control of its page (or of the
//    window's top strip) and stays inside it;
//  * the tabs of the page control side by side within its width, each with 6 pixels either side.
// Sizes follow the Win32 controls' metrics at 96 dots per inch, the tighter of the two faces.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "window/languages.h"
#include "window/layout.h"
#include "window/translation.h"

namespace kolt2::window {
namespace {

constexpr const char* kFontFile = "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf";
constexpr double kButtonEdge = 3;
constexpr double kListArrow = 17;
constexpr double kListEdge = 3;
constexpr double kTabPadding = 6;
// The page control's frame, on either side of a page.
constexpr double kPageFrame = 2;

// Text widths in the window's font, hinted as the screen draws it and unhinted, whichever is
// wider: the two faces' font engines round differently.
class Measure {
 public:
  explicit Measure(const FormLayout& layout) {
    const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(kFontFile));
    if (id < 0) return;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) return;
    for (const QFont::HintingPreference hinting :
         {QFont::PreferFullHinting, QFont::PreferNoHinting}) {
      QFont font(families.first());
      font.setPixelSize(layout.fontPixelHeight);
      font.setBold(layout.fontBold);
      font.setHintingPreference(hinting);
      fonts_.push_back(font);
    }
  }

  bool Ready() const { return !fonts_.empty(); }

  double Width(std::string_view text) const {
    double widest = 0;
    for (const QFont& font : fonts_)
      widest = std::max(widest, QFontMetricsF(font).horizontalAdvance(QString::fromUtf8(
                                    text.data(), static_cast<qsizetype>(text.size()))));
    return std::ceil(widest);
  }

  double LineHeight() const { return std::ceil(QFontMetricsF(fonts_.front()).height()); }

 private:
  std::vector<QFont> fonts_;
};

struct Box {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  bool Overlaps(const Box& other) const {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
};

std::string Describe(const ControlRow& row) {
  return "\"" + std::string(row.caption) + "\"" +
         (row.name.empty() ? std::string() : " (" + std::string(row.name) + ")");
}

// Where a control stands with its text as it is shown; labels take their caption's width.
Box BoxOf(const ControlRow& row, const Measure& measure) {
  if (row.kind == ControlKind::Label)
    return {double(row.left), double(row.top), row.left + measure.Width(row.caption),
            row.top + measure.LineHeight()};
  return {double(row.left), double(row.top), double(row.left + row.width),
          double(row.top + row.height)};
}

// Every caption of the layout that does not fit, one line each; empty when all fit.
std::vector<std::string> CaptionsThatDoNotFit(const FormLayout& layout, const Measure& measure) {
  std::vector<std::string> problems;
  const auto complain = [&problems](const ControlRow& row, const std::string& what, double needs,
                                    double room) {
    problems.push_back(Describe(row) + " " + what + ": needs " + std::to_string(int(needs)) +
                       " px, has " + std::to_string(int(room)) + " px");
  };
  const ControlRow* pageControl = nullptr;
  for (const ControlRow& row : layout.controls)
    if (row.kind == ControlKind::PageControl) pageControl = &row;

  double tabs = 0;
  for (const ControlRow& row : layout.controls) {
    switch (row.kind) {
      case ControlKind::Button: {
        const double room = row.width - 2 * kButtonEdge;
        if (const double needs = measure.Width(row.caption); needs > room)
          complain(row, "is wider than its button", needs, room);
        break;
      }
      case ControlKind::DropDownList: {
        const double room = row.width - kListArrow - 2 * kListEdge;
        for (const std::string_view item : row.items) {
          if (const double needs = measure.Width(item); needs > room) {
            ControlRow shown = row;
            shown.caption = item;
            complain(shown, "is wider than its list", needs, room);
          }
        }
        break;
      }
      case ControlKind::Page:
        tabs += measure.Width(row.caption) + 2 * kTabPadding;
        break;
      case ControlKind::Label: {
        if (!row.words) break;
        const Box box = BoxOf(row, measure);
        const bool onPage = row.parent != layout.name;
        const double edge = onPage && pageControl != nullptr ? pageControl->width - 2 * kPageFrame
                                                             : double(layout.clientWidth);
        if (box.right > edge)
          complain(row, "runs past the edge", box.right - row.left, edge - row.left);
        for (const ControlRow& other : layout.controls) {
          // The hidden status fields stand outside the client area, where nobody sees them.
          if (&other == &row || other.parent != row.parent || other.left >= layout.clientWidth)
            continue;
          if (other.kind == ControlKind::Page || other.kind == ControlKind::PageControl) continue;
          if (box.Overlaps(BoxOf(other, measure)))
            complain(row, "runs into " + Describe(other), box.right - row.left,
                     std::max(0, other.left - row.left));
        }
        break;
      }
      default:
        break;
    }
  }
  if (pageControl != nullptr && tabs > pageControl->width)
    complain(*pageControl, "has tabs wider than itself", tabs, pageControl->width);
  return problems;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class CaptionFit : public ::testing::Test {
 protected:
  CaptionFit() : measure_(MainFormLayout()) {}
  void SetUp() override { ASSERT_TRUE(measure_.Ready()) << "cannot load " << kFontFile; }
  Measure measure_;
};

TEST_F(CaptionFit, EveryLanguageFitsTheLayout) {
  std::vector<std::string> languages = {""};
  for (const EmbeddedCatalog& catalog : EmbeddedCatalogs())
    languages.emplace_back(catalog.language);
  ASSERT_GE(languages.size(), 8u) << "English and the seven catalogs";
  for (const std::string& language : languages) {
    SCOPED_TRACE(language.empty() ? "English" : language);
    const std::string preferred[] = {language.empty() ? "en" : language};
    const Translation translation = Translation::For(preferred);
    EXPECT_EQ(translation.Language(), language);
    EXPECT_EQ(Lines(CaptionsThatDoNotFit(MainFormLayout(translation), measure_)), "");
  }
}

// The check itself: a caption one word too long, a list item too wide and a button caption too
// wide are each found, and nothing else.
TEST_F(CaptionFit, FindsWhatDoesNotFit) {
  const FormLayout& english = MainFormLayout();
  std::vector<ControlRow> rows(english.controls.begin(), english.controls.end());
  const std::string_view longItems[] = {"Single", "Roll of heavy media"};
  for (ControlRow& row : rows) {
    if (row.caption == "Blade Force") row.caption = "Blade Force Maximum";
    if (row.name == "BuUpdate") row.caption = "Update the cutter";
    if (row.name == "CBMedia") row.items = longItems;
  }
  FormLayout doctored = english;
  doctored.controls = rows;
  const std::vector<std::string> problems = CaptionsThatDoNotFit(doctored, measure_);
  ASSERT_EQ(problems.size(), 3u) << Lines(problems);
  EXPECT_NE(problems[0].find("\"Blade Force Maximum\" runs into \"0\" (LaForce)"),
            std::string::npos)
      << problems[0];
  EXPECT_NE(problems[1].find("\"Roll of heavy media\" (CBMedia) is wider than its list"),
            std::string::npos)
      << problems[1];
  EXPECT_NE(problems[2].find("\"Update the cutter\" (BuUpdate) is wider than its button"),
            std::string::npos)
      << problems[2];
}

}  // namespace
}  // namespace kolt2::window
