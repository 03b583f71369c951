/*
 * Turns messages into display text. Rendering looks up the English pattern, checks that the
 * translation takes the same arguments, renders the nested messages through the same lookup and
 * copies the results into the pattern. One parser reads placeholders for both the check and the
 * filling, so the two agree on what counts as one.
 */
#include "common/message.h"

#include <algorithm>
#include <optional>
#include <ostream>

namespace kolt2 {

namespace {

// One placeholder at the start of text (which begins with '%'): the argument it takes, counted
// from 0, and its length. nullopt for a '%' that starts none.
struct Placeholder {
  std::optional<std::size_t> argument;  // none for "%%"
  std::size_t length = 0;
};

// Only a plain %s or %d advances next; a numbered one leaves it alone, so "%2$s %s" takes argument
// 2 and then argument 1.
std::optional<Placeholder> PlaceholderAt(std::string_view text, std::size_t& next) {
  if (text.size() < 2) return std::nullopt;
  const char kind = text[1];
  if (kind == '%') return Placeholder{std::nullopt, 2};
  if (kind == 's' || kind == 'd') return Placeholder{next++, 2};
  // "%N$s": digits, '$', 's' or 'd'. Numbers beyond any sensible count are no placeholder.
  std::size_t at = 1;
  std::size_t number = 0;
  // Stops after three digits: "%12$s" gives argument 11 and length 5, while in "%1234$s" a digit
  // stands where '$' must be, so it is no placeholder.
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at < 4) {
    number = number * 10 + static_cast<std::size_t>(text[at] - '0');
    ++at;
  }
  // Rejecting 0 also keeps number - 1 below from wrapping around.
  if (at == 1 || number == 0 || at + 1 >= text.size() || text[at] != '$') return std::nullopt;
  if (text[at + 1] != 's' && text[at + 1] != 'd') return std::nullopt;
  return Placeholder{number - 1, at + 2};
}

// The identity: the English is shown.
class EnglishLookup final : public TextLookup {
 public:
  std::string_view Find(std::string_view english) const override { return english; }
};

}  // namespace

std::string FillPlaceholders(std::string_view pattern, std::span<const std::string> arguments) {
  std::string out;
  out.reserve(pattern.size());
  std::size_t next = 0;
  std::size_t at = 0;
  while (at < pattern.size()) {
    const std::size_t percent = pattern.find('%', at);
    if (percent == std::string_view::npos) {
      out.append(pattern.substr(at));
      break;
    }
    out.append(pattern.substr(at, percent - at));
    const std::string_view rest = pattern.substr(percent);
    const std::optional<Placeholder> found = PlaceholderAt(rest, next);
    if (!found) {
      out += '%';
      // Steps past the '%' alone, so a placeholder right behind it is still found: "%5%s" gives
      // "%5" and then the argument.
      at = percent + 1;
      continue;
    }
    if (!found->argument) {
      out += '%';
    } else if (*found->argument < arguments.size()) {
      out.append(arguments[*found->argument]);
    } else {
      out.append(rest.substr(0, found->length));
    }
    at = percent + found->length;
  }
  return out;
}

std::vector<std::size_t> PlaceholderNumbers(std::string_view pattern) {
  std::vector<std::size_t> numbers;
  std::size_t next = 0;
  for (std::size_t at = pattern.find('%'); at != std::string_view::npos;
       at = pattern.find('%', at)) {
    const std::optional<Placeholder> found = PlaceholderAt(pattern.substr(at), next);
    if (!found) {
      ++at;
      continue;
    }
    if (found->argument) numbers.push_back(*found->argument + 1);
    at += found->length;
  }
  // Order and repeats drop out, so a translation may reorder or repeat arguments: "%2$s, %1$s,
  // %2$s" and "%s %s" both give {1, 2}.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

std::string Message::Render(const TextLookup& lookup) const {
  if (!patterned_) return verbatim_;
  const std::string_view english = pattern_.English();
  // This view is read again after the arguments have called Find on the same lookup, so it must
  // outlive those calls.
  std::string_view pattern = lookup.Find(english);
  // Fixed words: no placeholder is read, so a "%" in them is text ("3%.Please").
  if (arguments_.empty()) return std::string(pattern);
  // After falling back to the English pattern, the arguments are still rendered through lookup.
  if (pattern != english && PlaceholderNumbers(pattern) != PlaceholderNumbers(english))
    pattern = english;
  std::vector<std::string> words;
  words.reserve(arguments_.size());
  for (const Message& argument : arguments_) words.push_back(argument.Render(lookup));
  return FillPlaceholders(pattern, words);
}

std::string Message::English() const {
  return Render(EnglishLookup());
}

std::ostream& operator<<(std::ostream& out, const TextId& text) {
  return out << text.English();
}

std::ostream& operator<<(std::ostream& out, const Message& message) {
  return out << message.English();
}

// The base is initialized before message_, so the English is taken before the message is moved
// from.
MessageError::MessageError(Message message)
    : std::runtime_error(message.English()), message_(std::move(message)) {}

}  // namespace kolt2
