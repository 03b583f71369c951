/*
 * Writes the shown settings as a JSON backup and turns such a text back into checked values.
 * BackupDocument wraps the status document in a format name, a version, the time and the
 * connection. ParseBackup tests that wrapper first, then takes the settings through StatusReader,
 * whose checks end in a UsageError naming the field. The values are returned only after the last
 * check, so a caller gets a complete set or an exception. The connection is not read back, and a
 * missing savedAt is accepted.
 */
#include "ctl/backup.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "ctl/errors.h"
#include "ctl/output.h"
#include "ctl/text.h"
#include "exchange/status_display.h"

namespace kolt2::ctl {

namespace {

using Json = nlohmann::ordered_json;

// 32-bit scale factors and mark offsets in plotter units: what the commands can carry.
constexpr double kInt32Max = 2147483647.0;
constexpr double kUnitsPerMillimetre = 40;

// Typed access to the fields of one status object. It keeps only a reference, so the parsed
// document has to outlive the reader.
class StatusReader {
 public:
  explicit StatusReader(const Json& status) : status_(status) {}

  const Json& Field(std::string_view key) const {
    const auto it = status_.find(key);
    if (it == status_.end()) Fail(key, "is missing");
    return *it;
  }

  // A number given as text, such as "5", is refused. Callers compare the result against ranges
  // without testing for NaN, which the finite check here makes possible.
  double Number(std::string_view key) const {
    const Json& value = Field(key);
    if (!value.is_number()) Fail(key, "must be a number");
    const double number = value.get<double>();
    if (!std::isfinite(number)) Fail(key, "must be a finite number");
    return number;
  }

  std::string Text(std::string_view key) const {
    const Json& value = Field(key);
    if (!value.is_string()) Fail(key, "must be a text");
    return value.get<std::string>();
  }

  // Turns the item's text into its index in the setting's list. The permitted texts are gathered
  // before the checks, because both error messages quote them.
  int Item(Setting setting) const {
    const std::string_view key = SettingName(setting);
    const Json& value = Field(key);
    std::string allowed;
    for (const std::string_view item : SettingItems(setting))
      allowed += (allowed.empty() ? "\"" : " or \"") + std::string(item) + "\"";
    if (!value.is_string()) Fail(key, "must be " + allowed);
    const auto index = ItemIndex(setting, value.get<std::string>());
    if (!index) Fail(key, "must be " + allowed + ", not \"" + value.get<std::string>() + "\"");
    return *index;
  }

  // A missing key and an explicit null both mean no value; anything else has to pass Number, so a
  // text here is an error and not an absent value.
  std::optional<double> OptionalNumber(std::string_view key) const {
    const auto it = status_.find(key);
    if (it == status_.end() || it->is_null()) return std::nullopt;
    return Number(key);
  }

  [[noreturn]] static void Fail(std::string_view key, const std::string& what) {
    throw UsageError("the backup's " + std::string(key) + " " + what);
  }

 private:
  const Json& status_;
};

double ScaleFactor(const StatusReader& r, std::string_view key) {
  const double factor = r.Number(key);
  // The upper bound is 2147483648, exclusive, so a fraction such as 2147483647.5 passes and its
  // whole part still fits 32 signed bits.
  if (factor < 1 || factor >= kInt32Max + 1)
    StatusReader::Fail(key,
                       "must lie from 1 to 2147483647: a scale factor below 1 cannot be "
                       "written");
  return factor;
}

}  // namespace

std::string UtcTimestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Rounding goes down, not towards zero, so the clock part is never negative before 1970 either:
  // half a second before the epoch becomes 1969-12-31T23:59:59Z.
  const sys_seconds second = floor<seconds>(time);
  const sys_days day = floor<days>(second);
  const year_month_day date{day};
  const hh_mm_ss clock{second - day};
  // system_clock reaches from 1677 to 2262: always a four-digit year.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::string BackupDocument(const ShownValues& values, std::chrono::system_clock::time_point savedAt,
                           std::string_view connection) {
  Json j = Json::object();
  j["format"] = kBackupFormat;
  j["formatVersion"] = kBackupFormatVersion;
  j["savedAt"] = UtcTimestamp(savedAt);
  j["connection"] = ValidUtf8(connection);
  // The very document `status --json` prints, keys in the same order.
  j["status"] = Json::parse(StatusDocument(values));
  // With the replace handler, a text that is not valid UTF-8 gets replacement characters; the
  // default handler would throw.
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

BackupValues ParseBackup(std::string_view text) {
  Json document;
  try {
    document = Json::parse(text);
  } catch (const Json::parse_error& error) {
    throw UsageError("not a backup: it is not valid JSON (" + std::string(error.what()) + ")");
  } catch (const Json::out_of_range& error) {
    // A number like 1e999 is well-formed JSON but too large for a double, which the parser reports
    // by this exception and not as a parse error.
    throw UsageError("not a backup: it holds a number out of range (" + std::string(error.what()) +
                     ")");
  }
  // The object test has to come first, since value() throws a type error on anything else. A
  // missing format reads as null and so fails the comparison.
  if (!document.is_object() || document.value("format", Json()) != kBackupFormat)
    throw UsageError("not a backup: it lacks \"format\": \"kolt2ctl backup\"");
  const Json version = document.value("formatVersion", Json());
  // A version written as 1.0 is a floating-point value to the parser and is refused too.
  if (!version.is_number_integer())
    throw UsageError("not a backup: its formatVersion is missing or not a whole number");
  if (version.get<long long>() != kBackupFormatVersion)
    throw UsageError("the backup has format version " + version.dump() +
                     "; this kolt2ctl reads version " + std::to_string(kBackupFormatVersion));
  const auto status = document.find("status");
  if (status == document.end() || !status->is_object())
    throw UsageError("not a backup: it holds no \"status\" object");

  const StatusReader r(*status);
  BackupValues values;
  values.model = r.Text("model");
  if (const auto saved = document.find("savedAt"); saved != document.end() && saved->is_string())
    values.savedAt = saved->get<std::string>();

  const double force = r.Number("force");
  // Once this has passed, the cast to int further down loses nothing: 80.5 is refused here, not
  // cut to 80.
  if (force != std::trunc(force) || force < kForceMinimum || force > kForceMaximum)
    StatusReader::Fail("force", "must be a whole number of grams from " +
                                    std::to_string(kForceMinimum) + " to " +
                                    std::to_string(kForceMaximum));
  const double offsetMm = r.Number("offset");
  std::optional<int> offset;
  // Compared in micrometres with a small tolerance, because a decimal such as 0.275 has no exact
  // double and its product with 1000 may miss 275 slightly. The index found is the setting's
  // value, not the millimetres.
  for (std::size_t i = 0; i < kOffsetMicrometres.size(); ++i)
    if (std::fabs(offsetMm * 1000 - kOffsetMicrometres[i]) < 1e-6) offset = static_cast<int>(i);
  if (!offset)
    StatusReader::Fail("offset",
                       "must be a blade offset of the list (0, 0.175, 0.25, 0.275, "
                       "0.3, 0.5, 0.75 or 1 mm)");
  // The media weight is derived from the speed; only the resulting index enters the settings.
  const int weight = MediaWeightFromSpeed(r.Number("speed")).index;

  values.settings = {
      {Setting::Offset, *offset},
      {Setting::Weight, weight},
      {Setting::Quality, r.Item(Setting::Quality)},
      {Setting::Smooth, r.Item(Setting::Smooth)},
      {Setting::Unroll, r.Item(Setting::Unroll)},
      {Setting::Media, r.Item(Setting::Media)},
      {Setting::Force, static_cast<int>(force)},
  };
  values.xScale = ScaleFactor(r, "xScale");
  values.yScale = ScaleFactor(r, "yScale");

  values.markXOffset = r.OptionalNumber("markXOffset");
  values.markYOffset = r.OptionalNumber("markYOffset");
  // The two offsets come as a pair or not at all; neither is filled in for the other.
  if (values.markXOffset.has_value() != values.markYOffset.has_value())
    throw UsageError("the backup holds only one of markXOffset and markYOffset");
  for (const auto& [key, mm] : {std::pair{"markXOffset", values.markXOffset},
                                std::pair{"markYOffset", values.markYOffset}}) {
    // At 40 units a millimetre the limit is about 53687091 mm in either direction.
    if (mm && std::fabs(*mm * kUnitsPerMillimetre) > kInt32Max)
      StatusReader::Fail(key, "lies outside what the mark-offset command carries");
  }
  return values;
}

}  // namespace kolt2::ctl
