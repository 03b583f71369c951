// The simulated cutter: its state and the protocol engine that reads the tool's byte stream,
// applies the commands and produces the replies. Transports (pty, in-process vendor USB) feed
// bytes in and deliver the replies; this class knows nothing about them.
//
// Thread contract: every member function may be called from any thread at any time; one
// internal lock serialises them. The command observer is called outside that lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/thread_annotations.h"

namespace kolt2::sim {

// Hard-clip extent in plotter units (0.025 mm), as "OH;" reports it.
struct HardClip {
  std::int64_t x0 = 0;
  std::int64_t y0 = 0;
  std::int64_t x1 = 12345;
  std::int64_t y1 = 67890;
  bool operator==(const HardClip&) const = default;
};

// The seven cutting settings as the settings query reports them.
struct Settings {
  std::int64_t speed = 40;         // a speed below 30 shows as "Heavy" media weight
  std::int64_t force_grams = 100;  // blade force in grams
  std::int64_t offset_um = 250;    // blade offset in micrometres
  std::int64_t quality = 1;        // 1 fine, 3 draft
  std::int64_t smooth = 1;         // 0 or 1
  std::int64_t unroll = 0;         // 0 or 1
  std::int64_t media = 1;          // 3 single sheet, 1 roll
  bool operator==(const Settings&) const = default;
};

struct Identity {
  std::string cname = "KOLT";
  std::string model = "Marten 24 QV";
  std::string version = "V2.10";
  std::string date = "2024/03/15";
  std::string time = "10:30:00";
  bool operator==(const Identity&) const = default;
};

struct MachineState {
  HardClip hard_clip;
  Settings settings;
  double x_scale = 10000;
  double y_scale = 10000;
  double mark_x = 0;  // registration-mark sensor offsets, plotter units
  double mark_y = 0;
  Identity identity;
  bool operator==(const MachineState&) const = default;
};

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

// One straight move of the pen, in absolute plotter units.
struct PenMove {
  bool pen_down = false;
  Point from;
  Point to;
  bool operator==(const PenMove&) const = default;
};

// Blade offsets selected by index by setting 16, in micrometres.
inline constexpr std::int64_t kBladeOffsetsUm[] = {0, 175, 250, 275, 300, 500, 750, 1000};
// Speeds that setting 17 picks for "Heavy" (0) and "Light" (1) media: the tool shows a speed
// from 1 to below 30 as heavy media.
inline constexpr std::int64_t kHeavyMediaSpeed = 10;
inline constexpr std::int64_t kLightMediaSpeed = 40;

// Models whose force code is the force in grams; on the others one code step is 50/32 g.
bool IsLowForceModel(std::string_view model);

class Machine {
 public:
  // A command that grows beyond this many bytes without its terminator is dropped whole.
  static constexpr std::size_t kMaxCommandBytes = 4096;
  // The logs and the move list keep at most this many entries; older ones are dropped first.
  static constexpr std::size_t kMaxLogEntries = 10000;
  static constexpr std::size_t kMaxPenMoves = 100000;

  explicit Machine(MachineState initial = {});

  // Consumes bytes the tool wrote. Commands may arrive split across calls or several in one
  // call; "\r", "\n", blanks and tabs between commands are ignored. Every complete command is
  // logged and applied; the result holds the replies to the queries among them, in order,
  // each without its line end.
  std::vector<std::string> Receive(std::string_view bytes) KOLT2_EXCLUDES(mutex_);

  MachineState State() const KOLT2_EXCLUDES(mutex_);
  void SetState(const MachineState& state) KOLT2_EXCLUDES(mutex_);
  void SetModel(std::string model) KOLT2_EXCLUDES(mutex_);

  // Every complete command received, exactly as its bytes arrived (escape byte and terminator
  // included, stray line ends between commands left out).
  std::vector<std::string> CommandLog() const KOLT2_EXCLUDES(mutex_);
  // Every reply the queries among them produced, in order, each without its line end (and
  // before any fault shaped its delivery).
  std::vector<std::string> ReplyLog() const KOLT2_EXCLUDES(mutex_);
  std::vector<PenMove> PenMoves() const KOLT2_EXCLUDES(mutex_);
  void ClearHistory() KOLT2_EXCLUDES(mutex_);
  // Bytes thrown away because a command overran kMaxCommandBytes.
  std::size_t DroppedBytes() const KOLT2_EXCLUDES(mutex_);

  // Called with each complete command after it has been applied, on the thread that called
  // Receive, outside the lock. Pass an empty function to remove it.
  void SetCommandObserver(std::function<void(const std::string&)> observer) KOLT2_EXCLUDES(mutex_);

 private:
  enum class Reading { Idle, DeviceControl, Hpgl, DiscardDeviceControl, DiscardHpgl };

  // Applies one complete command; returns its reply when it is a query.
  std::optional<std::string> Apply(const std::string& command) KOLT2_REQUIRES(mutex_);
  std::optional<std::string> ApplyDeviceControl(std::string_view body) KOLT2_REQUIRES(mutex_);
  std::optional<std::string> ApplyHpgl(std::string_view instruction) KOLT2_REQUIRES(mutex_);
  void ApplySetting(std::int64_t number, std::int64_t value) KOLT2_REQUIRES(mutex_);
  void MovePen(bool relative, std::string_view parameters) KOLT2_REQUIRES(mutex_);
  void RecordMove(Point to) KOLT2_REQUIRES(mutex_);

  mutable Mutex mutex_;
  MachineState state_ KOLT2_GUARDED_BY(mutex_);
  Reading reading_ KOLT2_GUARDED_BY(mutex_) = Reading::Idle;
  std::string pending_ KOLT2_GUARDED_BY(mutex_);
  std::size_t dropped_bytes_ KOLT2_GUARDED_BY(mutex_) = 0;
  std::deque<std::string> log_ KOLT2_GUARDED_BY(mutex_);
  std::deque<std::string> reply_log_ KOLT2_GUARDED_BY(mutex_);
  std::deque<PenMove> moves_ KOLT2_GUARDED_BY(mutex_);
  Point pen_ KOLT2_GUARDED_BY(mutex_);
  bool pen_down_ KOLT2_GUARDED_BY(mutex_) = false;
  bool relative_ KOLT2_GUARDED_BY(mutex_) = false;
  std::function<void(const std::string&)> observer_ KOLT2_GUARDED_BY(mutex_);
};

// Shows control bytes as "\xNN" (and "\r", "\n") so logs and test messages stay readable.
std::string Printable(std::string_view bytes);

}  // namespace kolt2::sim
