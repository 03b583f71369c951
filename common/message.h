// Texts the user reads, kept apart from the language they are shown in.
//
// The program's own words are written in English, its source language, and marked with
// Translatable("..."): the extraction tool collects every such literal into the translators'
// template (po/kolt2.pot), and the window looks each one up in the user's language where it shows
// it. A message that says something beyond fixed words (a path, a number, what the cutter sent) is
// one whole sentence with placeholders, %s or %1$s as in C's printf, so that a translator can
// reorder it; the words that fill the placeholders travel beside it and are never read as a
// pattern. kolt2ctl and the exceptions' what() show the English.
//
// Pure values; callable from any thread.
#pragma once

#include <initializer_list>
#include <iosfwd>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kolt2 {

class TextId;
consteval TextId Translatable(std::string_view english);

// One of the program's own texts, in English. Only Translatable makes one, at compile time, so a
// text that came from outside (the cutter, the system, the user) can never stand where a pattern
// is expected, and every one of them is in the translators' template.
class TextId {
 public:
  // The empty text.
  constexpr TextId() = default;
  constexpr std::string_view English() const { return english_; }
  constexpr operator std::string_view() const { return english_; }
  constexpr const char* data() const { return english_.data(); }
  constexpr std::size_t size() const { return english_.size(); }
  constexpr bool operator==(const TextId&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const TextId& text);

 private:
  friend consteval TextId Translatable(std::string_view english);
  constexpr explicit TextId(std::string_view english) : english_(english) {}

  std::string_view english_;
};

// Marks a literal as words of the program's that the user reads.
consteval TextId Translatable(std::string_view english) {
  return TextId(english);
}

// Where the program's words are put into the user's language: the English text of each in, the
// text to show out. A text it does not know comes back as it is.
class TextLookup {
 public:
  virtual ~TextLookup() = default;
  virtual std::string_view Find(std::string_view english) const = 0;
};

// What a message says: fixed words of the program, or a pattern whose placeholders are filled by
// further messages, or a text from outside shown as it is (Verbatim).
class Message {
 public:
  // Says nothing; shown as the empty text.
  Message() = default;
  // The program's fixed words. Implicit, as is the text from outside below: either is a message.
  Message(TextId text) : pattern_(text), patterned_(true) {}
  // A pattern with its placeholders' words, in order: %s takes the next one, %N$s the Nth (%d
  // stands for %s, for patterns that name a number).
  Message(TextId pattern, std::initializer_list<Message> arguments)
      : pattern_(pattern), patterned_(true), arguments_(arguments) {}
  Message(TextId pattern, std::vector<Message> arguments)
      : pattern_(pattern), patterned_(true), arguments_(std::move(arguments)) {}
  // A text from outside: shown as it is, in every language.
  Message(std::string text) : verbatim_(std::move(text)) {}
  Message(std::string_view text) : verbatim_(text) {}
  // A bare literal is either the program's words (Translatable) or a text from outside
  // (std::string); say which.
  Message(const char*) = delete;

  // The text in the language of lookup. A translated pattern whose placeholders are not the
  // English pattern's is not used: the English one is.
  std::string Render(const TextLookup& lookup) const;
  // The text in English.
  std::string English() const;

  // Whether the message reads so in English: for kolt2ctl and the tests, which speak English.
  friend bool operator==(const Message& message, std::string_view english) {
    return message.English() == english;
  }
  friend std::ostream& operator<<(std::ostream& out, const Message& message);

 private:
  TextId pattern_;
  bool patterned_ = false;
  std::string verbatim_;
  std::vector<Message> arguments_;
};

// Fills pattern's placeholders with arguments: "%s" and "%d" take the next argument, "%N$s" and
// "%N$d" the Nth (from 1), and "%%" is one "%". Nothing else is read: any other "%" stands as it
// is, and so does a placeholder with no argument to fill it. Arguments are only ever copied in,
// never read as a pattern.
std::string FillPlaceholders(std::string_view pattern, std::span<const std::string> arguments);

// The argument numbers (from 1) that pattern's placeholders take, in ascending order, each once.
std::vector<std::size_t> PlaceholderNumbers(std::string_view pattern);

// An error whose text is a message: what() is its English, and the window shows it in the user's
// language.
class MessageError : public std::runtime_error {
 public:
  explicit MessageError(Message message);
  const Message& Said() const { return message_; }

 private:
  Message message_;
};

}  // namespace kolt2
