#pragma once
// How a Windows program reads its command line back into argv, written from
// the documented rules of the C runtime's startup code and CommandLineToArgvW:
//  - the program name runs up to the next double quote when it starts with
//    one, else up to the first space or tab; nothing in it is escaped;
//  - arguments are separated by spaces and tabs outside double quotes;
//  - 2n backslashes before a double quote give n backslashes and the quote
//    starts or ends quoting; 2n+1 give n backslashes and a literal quote;
//    backslashes anywhere else are literal;
//  - inside quotes, two double quotes in a row give one literal quote. The
//    readers differ on what follows: the current C runtime stays inside the
//    quotes, older runtimes and CommandLineToArgvW end them. A line meant for
//    any program must read the same both ways.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvan::test {

enum class DoubledQuote { stays_quoted, ends_quoting };

namespace windows_argv_detail {

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

inline std::string program_name(std::string_view line, std::size_t& i) {
  std::string program;
  if (!line.empty() && line[0] == '"') {
    for (i = 1; i < line.size() && line[i] != '"'; ++i) program += line[i];
    if (i < line.size()) ++i;  // the closing quote
  } else {
    for (i = 0; i < line.size() && !is_blank(line[i]); ++i) program += line[i];
  }
  return program;
}

}  // namespace windows_argv_detail

inline std::vector<std::string> split_windows_command_line(
    std::string_view line, DoubledQuote reading = DoubledQuote::stays_quoted) {
  using windows_argv_detail::is_blank;
  std::size_t i = 0;
  std::vector<std::string> words{windows_argv_detail::program_name(line, i)};
  while (true) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i >= line.size()) return words;
    std::string word;
    bool quoted = false;
    while (i < line.size() && (quoted || !is_blank(line[i]))) {
      const char c = line[i];
      if (c == '\\') {
        std::size_t n = 0;
        while (i < line.size() && line[i] == '\\') ++n, ++i;
        const bool before_quote = i < line.size() && line[i] == '"';
        word.append(before_quote ? n / 2 : n, '\\');
        if (before_quote && n % 2 == 1) {
          word += '"';
          ++i;
        }
        continue;  // an even run leaves the quote to be read as one
      }
      ++i;
      if (c != '"') {
        word += c;
      } else if (quoted && i < line.size() && line[i] == '"') {
        word += '"';
        ++i;
        if (reading == DoubledQuote::ends_quoting) quoted = false;
      } else {
        quoted = !quoted;
      }
    }
    words.push_back(std::move(word));
  }
}

}  // namespace orvan::test
