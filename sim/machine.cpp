/*
 * Simulates the cutter's command side: it cuts a byte stream into commands, applies them to a
 * stored state and returns the replies to queries. Receive keeps an unfinished command between
 * calls, so a command may arrive in pieces of any size. Completed commands go through Apply to the
 * device-control handler (escape up to ":") or the HPGL handler (up to ";"), which run under the
 * mutex that Receive holds and must not lock it again. The same mutex guards the state, the pen
 * and the bounded logs that the accessors copy out.
 */
#include "sim/machine.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <utility>

namespace kolt2::sim {
namespace {

constexpr char kEscape = '\x1B';
constexpr std::int64_t kMaxLowForceGrams = 400;
constexpr std::int64_t kMaxForceCode = 256;  // 400 g on a model with the 50/32 g step

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A decimal number: optional sign, digits with an optional point, optional exponent. Words such
// as "inf" or "nan" and anything beyond the range of a double are refused, so every value the
// machine stores is finite.
std::optional<double> ParseDecimal(std::string_view text) {
  text = TrimBlanks(text);
  // from_chars accepts no leading plus, so it is removed here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
  // "-" are refused.
  std::size_t mantissa_digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++mantissa_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The grammar above has already kept out words; this catches a value out of range, such as
  // "1e999".
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::int64_t> ParseInteger(std::string_view text) {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "12a" and "1.5" stop early and are refused, as is a number
  // beyond 64 bits.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string FormatInteger(std::int64_t value) {
  // The longest 64-bit value, with its sign, takes 20 characters, so to_chars cannot run out of
  // room.
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

// Plain decimal without exponent, shortest text that reads back to the same double.
std::string FormatDecimal(double value) {
  if (value == 0) value = 0;       // no "-0"
  std::array<char, 400> buffer{};  // the longest fixed text of a finite double is ~330 chars
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (result.ec != std::errc{}) return "0";
  return std::string(buffer.data(), result.ptr);
}

// Splits "a;b;c" into its fields; an empty text gives no fields.
std::vector<std::string_view> SplitParameters(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  if (text.empty()) return fields;
  for (;;) {
    const std::size_t at = text.find(separator);
    // Empty fields are kept so that positions hold: "16;" gives "16" and "". The fields are views
    // into the caller's text and must not outlive it.
    fields.push_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return fields;
}

// Smallest whole number of grams whose code (32 g + 25) div 50 is the given code.
std::int64_t GramsForForceCode(std::int64_t code) {
  // Solves 32 g + 25 >= 50 code for g and rounds up by adding 31. Code 10 gives 506 / 32 = 15 g;
  // back again, 15 g gives 505 div 50 = 10, while 14 g gives only 9.
  return (50 * code - 25 + 31) / 32;
}

}  // namespace

// Decides whether setting 22 is read as grams or as a force code. The match is case-sensitive and
// may be anywhere in the model text.
bool IsLowForceModel(std::string_view model) {
  return model.find("Marten 24") != std::string_view::npos ||
         model.find("Tovel") != std::string_view::npos;
}

Machine::Machine(MachineState initial) : state_(std::move(initial)) {}

std::vector<std::string> Machine::Receive(std::string_view bytes) {
  std::vector<std::string> replies;
  std::vector<std::string> completed;
  std::function<void(const std::string&)> observer;
  {
    MutexLock lock(mutex_);
    for (const char c : bytes) {
      switch (reading_) {
        case Reading::Idle:
          // Blanks and line ends between commands are skipped without being logged or counted as
          // dropped.
          if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
          pending_.assign(1, c);
          reading_ = c == kEscape ? Reading::DeviceControl : Reading::Hpgl;
          break;
        case Reading::DeviceControl:
        case Reading::Hpgl:
          if (c == kEscape) {
            // An escape always starts a device-control command; an unfinished command before
            // it can never complete, so it is dropped.
            dropped_bytes_ += pending_.size();
            pending_.assign(1, c);
            reading_ = Reading::DeviceControl;
            break;
          }
          pending_.push_back(c);
          break;
        case Reading::DiscardDeviceControl:
        case Reading::DiscardHpgl:
          // The rest of an overlong command is skipped up to its terminator; an escape begins
          // the next command at once.
          if (c == kEscape) {
            pending_.assign(1, c);
            reading_ = Reading::DeviceControl;
            continue;
          }
          ++dropped_bytes_;
          // Only the terminator of the discarded kind ends the skipping: a ";" inside an overlong
          // device-control command merely separates parameters. The terminator itself is counted
          // as dropped too.
          if ((reading_ == Reading::DiscardDeviceControl && c == ':') ||
              (reading_ == Reading::DiscardHpgl && c == ';')) {
            reading_ = Reading::Idle;
          }
          continue;
      }
      // The first byte can already complete a command: a lone ";" is an empty instruction, which
      // has no effect but is logged.
      const bool complete = (reading_ == Reading::DeviceControl && c == ':') ||
                            (reading_ == Reading::Hpgl && c == ';');
      if (complete) {
        std::string command = std::exchange(pending_, {});
        reading_ = Reading::Idle;
        if (auto reply = Apply(command)) {
          if (reply_log_.size() == kMaxLogEntries) reply_log_.pop_front();
          // The log takes its copy before the next line moves the text away.
          reply_log_.push_back(*reply);
          replies.push_back(std::move(*reply));
        }
        if (log_.size() == kMaxLogEntries) log_.pop_front();
        log_.push_back(command);
        if (observer_) completed.push_back(std::move(command));
      } else if (pending_.size() > kMaxCommandBytes) {
        dropped_bytes_ += pending_.size();
        pending_.clear();
        reading_ = reading_ == Reading::DeviceControl ? Reading::DiscardDeviceControl
                                                      : Reading::DiscardHpgl;
      }
    }
    // Copied under the same lock that filled completed, so a non-empty list implies that an
    // observer is set.
    observer = observer_;
  }
  // The mutex is free here, so the observer may call the machine's accessors. It sees the state
  // after the whole of bytes, not the state right after its own command.
  for (const std::string& command : completed) observer(command);
  return replies;
}

// A command includes its terminator and is never empty. One that starts with an escape has at
// least two bytes, so size() - 2 cannot wrap around.
std::optional<std::string> Machine::Apply(const std::string& command) {
  if (command.front() == kEscape) {
    // Body between the escape and the closing ":".
    return ApplyDeviceControl(std::string_view(command).substr(1, command.size() - 2));
  }
  return ApplyHpgl(std::string_view(command).substr(0, command.size() - 1));
}

std::optional<std::string> Machine::ApplyDeviceControl(std::string_view body) {
  if (body.empty() || body.front() != '.') return std::nullopt;
  body.remove_prefix(1);
  const std::size_t word_end = body.find(';');
  const std::string_view word = body.substr(0, word_end);
  const std::vector<std::string_view> parameters =
      word_end == std::string_view::npos ? std::vector<std::string_view>{}
                                         : SplitParameters(body.substr(word_end + 1), ';');
  // A missing parameter reads as empty text, which both number parsers refuse, so a command that
  // is too short changes nothing.
  const auto parameter = [&](std::size_t i) {
    return i < parameters.size() ? parameters[i] : std::string_view{};
  };
  const Settings& s = state_.settings;
  const Identity& id = state_.identity;
  // The first field of these replies carries nothing the tool reads; "0" stands in for it.
  if (word == "R1") {
    return "0," + FormatInteger(s.speed) + "," + FormatInteger(s.force_grams) + "," +
           FormatInteger(s.offset_um) + "," + FormatInteger(s.quality) + "," +
           FormatInteger(s.smooth) + "," + FormatInteger(s.unroll) + "," + FormatInteger(s.media) +
           ";";
  }
  if (word == "R3") {
    return "0," + FormatDecimal(state_.x_scale) + "," + FormatDecimal(state_.y_scale) + ";";
  }
  if (word == "R4") {
    return "0," + id.cname + "," + id.model + "," + id.version + "," + id.date + "," + id.time +
           ";";
  }
  if (word == "R5") {
    return "0," + FormatDecimal(state_.mark_x) + "," + FormatDecimal(state_.mark_y) + ";";
  }
  if (word == "C1") {
    const auto number = ParseInteger(parameter(0));
    const auto value = ParseInteger(parameter(1));
    // Setting 0 with an empty value closes a batch of changes; the machine has nothing to do.
    if (number && value) ApplySetting(*number, *value);
    return std::nullopt;
  }
  if (word == "C6") {
    const auto axis = ParseInteger(parameter(0));
    const auto factor = ParseDecimal(parameter(1));
    if (axis && factor) {
      // Axis 1 is x and axis 0 is y; other numbers are ignored. After ".C6;1;1.25", the R3 reply
      // has 1.25 as its second field.
      if (*axis == 1) state_.x_scale = *factor;
      if (*axis == 0) state_.y_scale = *factor;
    }
    return std::nullopt;
  }
  if (word == "D6") {
    const auto x = ParseDecimal(parameter(0));
    const auto y = ParseDecimal(parameter(1));
    // Both coordinates must parse, or the old mark stays; it is never half updated.
    if (x && y) {
      state_.mark_x = *x;
      state_.mark_y = *y;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// For settings 16 to 21 the value is an index into a list of choices, not the quantity itself. An
// unknown setting or an index outside the list leaves the state as it was.
void Machine::ApplySetting(std::int64_t number, std::int64_t value) {
  Settings& s = state_.settings;
  const auto pick = [value](std::initializer_list<std::int64_t> choices, std::int64_t* field) {
    // The sign is tested before the cast, which would turn a negative value into a huge index.
    // Setting 18 with value 1 stores quality 3; value 2 stores nothing.
    if (value >= 0 && static_cast<std::size_t>(value) < choices.size()) {
      *field = *(choices.begin() + value);
    }
  };
  switch (number) {
    case 16:
      if (value >= 0 && value < static_cast<std::int64_t>(std::size(kBladeOffsetsUm))) {
        s.offset_um = kBladeOffsetsUm[value];
      }
      break;
    case 17:
      pick({kHeavyMediaSpeed, kLightMediaSpeed}, &s.speed);
      break;
    case 18:
      pick({1, 3}, &s.quality);
      break;
    case 19:
      pick({0, 1}, &s.smooth);
      break;
    case 20:
      pick({0, 1}, &s.unroll);
      break;
    case 21:
      pick({3, 1}, &s.media);
      break;
    case 22:
      // The state holds grams in both cases, so R1 reports grams for either kind of model. A
      // low-force model takes 0 to 400 directly; others take a code from 0 to 256, where code 10
      // becomes 15 g. The model at the time of the command decides, and a later SetModel does not
      // convert the stored force.
      if (IsLowForceModel(state_.identity.model)) {
        if (value >= 0 && value <= kMaxLowForceGrams) s.force_grams = value;
      } else if (value >= 0 && value <= kMaxForceCode) {
        s.force_grams = GramsForForceCode(value);
      }
      break;
    default:
      break;
  }
}

std::optional<std::string> Machine::ApplyHpgl(std::string_view instruction) {
  if (instruction.size() < 2) return std::nullopt;
  // Only the two mnemonic letters are folded to upper case, so "pd" works like "PD".
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  const std::string mnemonic{upper(instruction[0]), upper(instruction[1])};
  const std::string_view parameters = instruction.substr(2);
  if (mnemonic == "OH") {
    const HardClip& clip = state_.hard_clip;
    // Unlike the device-control replies, this one has no closing ";".
    return FormatInteger(clip.x0) + "," + FormatInteger(clip.y0) + "," + FormatInteger(clip.x1) +
           "," + FormatInteger(clip.y1);
  }
  if (mnemonic == "PU" || mnemonic == "PD") {
    // The pen state is set before the moves, so coordinates in the same instruction are recorded
    // with the new state. Without coordinates only the state changes.
    pen_down_ = mnemonic == "PD";
    MovePen(relative_, parameters);
  } else if (mnemonic == "PA" || mnemonic == "PR") {
    // The mode outlasts the instruction and also governs later PU and PD. From 0,0,
    // "PR10,0;PD5,5;" moves to 10,0 and then draws to 15,5.
    relative_ = mnemonic == "PR";
    MovePen(relative_, parameters);
  }
  // VS (velocity) and SP (pen select) change nothing that can be queried; anything else is
  // unknown to this machine. Both are only logged.
  return std::nullopt;
}

void Machine::MovePen(bool relative, std::string_view parameters) {
  // Coordinates come in pairs separated by commas or blanks; a lone last number is ignored,
  // and a text that is not a number ends the instruction there.
  std::vector<double> numbers;
  std::size_t i = 0;
  while (i < parameters.size()) {
    const std::size_t end = parameters.find_first_of(", ", i);
    // Without a further separator end is npos, and substr then limits the length to the rest of
    // the text.
    const std::string_view field = parameters.substr(i, end - i);
    i = end == std::string_view::npos ? parameters.size() : end + 1;
    // Neighbouring separators, as in "1, 2", leave an empty field between them, which does not
    // count as a number.
    if (TrimBlanks(field).empty()) continue;
    const auto number = ParseDecimal(field);
    if (!number) break;
    numbers.push_back(*number);
  }
  for (std::size_t k = 0; k + 1 < numbers.size(); k += 2) {
    Point to{numbers[k], numbers[k + 1]};
    // RecordMove advances pen_, so relative pairs add up: from 0,0, "1,1,2,0" goes to 1,1 and then
    // 3,1.
    if (relative) to = Point{pen_.x + to.x, pen_.y + to.y};
    RecordMove(to);
  }
}

void Machine::RecordMove(Point to) {
  if (moves_.size() == kMaxPenMoves) moves_.pop_front();
  // The move must be stored before pen_ changes, because the old pen_ is its starting point. At
  // kMaxPenMoves the oldest move makes room.
  moves_.push_back(PenMove{pen_down_, pen_, to});
  pen_ = to;
}

MachineState Machine::State() const {
  MutexLock lock(mutex_);
  return state_;
}

// Replaces only the queryable state. The pen position, the coordinate mode, the logs and a
// half-received command carry on.
void Machine::SetState(const MachineState& state) {
  MutexLock lock(mutex_);
  state_ = state;
}

void Machine::SetModel(std::string model) {
  MutexLock lock(mutex_);
  state_.identity.model = std::move(model);
}

std::vector<std::string> Machine::CommandLog() const {
  MutexLock lock(mutex_);
  return {log_.begin(), log_.end()};
}

std::vector<std::string> Machine::ReplyLog() const {
  MutexLock lock(mutex_);
  return {reply_log_.begin(), reply_log_.end()};
}

std::vector<PenMove> Machine::PenMoves() const {
  MutexLock lock(mutex_);
  return {moves_.begin(), moves_.end()};
}

// Keeps the dropped-byte count, the pen and a half-received command, so it can be called between
// two pieces of one command.
void Machine::ClearHistory() {
  MutexLock lock(mutex_);
  log_.clear();
  reply_log_.clear();
  moves_.clear();
}

std::size_t Machine::DroppedBytes() const {
  MutexLock lock(mutex_);
  return dropped_bytes_;
}

void Machine::SetCommandObserver(std::function<void(const std::string&)> observer) {
  MutexLock lock(mutex_);
  // A Receive that has already copied the previous observer may still call it after this returns.
  observer_ = std::move(observer);
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    // Plain char may be signed; without the cast a byte from 0x80 up could be negative and print
    // with more than two hex digits.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      // A backslash is doubled so that it cannot be mistaken for the start of an escape in the
      // output.
      out += "\\\\";
    } else if (u < 0x20 || u >= 0x7F) {
      // Room for the backslash, "x", two digits and the closing zero: byte 0x1B becomes "\x1B".
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace kolt2::sim
