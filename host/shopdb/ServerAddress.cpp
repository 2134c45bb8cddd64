#include "host/shopdb/ServerAddress.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace selvo::host {
namespace {

constexpr std::string_view kSchemes[] = {"postgresql://", "postgres://"};

bool SameLetters(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

std::size_t SkipSpaces(std::string_view text, std::size_t at) {
  while (at < text.size() && IsSpace(text[at])) ++at;
  return at;
}

// The length of the URI scheme that `text` starts with after its spaces,
// whatever its letter case; 0 when it starts with none.
std::size_t SchemeEnd(std::string_view text) {
  const std::size_t start = SkipSpaces(text, 0);
  for (std::string_view scheme : kSchemes) {
    const std::string_view head = text.substr(start, scheme.size());
    if (std::equal(head.begin(), head.end(), scheme.begin(), scheme.end(), SameLetters)) return start + scheme.size();
  }
  return 0;
}

// libpq's connection keywords, from its own parser (an empty address lists
// every keyword it knows, with no value).
const std::vector<std::string>& ConnectionKeywords() {
  static const std::vector<std::string> keywords = [] {
    std::vector<std::string> list;
    PQconninfoOption* options = PQconninfoParse("", nullptr);
    for (PQconninfoOption* o = options; o && o->keyword; ++o) list.emplace_back(o->keyword);
    PQconninfoFree(options);
    return list;
  }();
  return keywords;
}

bool IsKeyword(std::string_view word) {
  for (const std::string& keyword : ConnectionKeywords())
    if (std::equal(word.begin(), word.end(), keyword.begin(), keyword.end(), SameLetters)) return true;
  return false;
}

// True when a "keyword = value" word starts at `at`, read as libpq reads
// one: the keyword runs to a space or '=', spaces may stand around '='.
bool KeywordWordAt(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && !IsSpace(text[end]) && text[end] != '=') ++end;
  if (end == at || !IsKeyword(text.substr(at, end - at))) return false;
  end = SkipSpaces(text, end);
  return end < text.size() && text[end] == '=';
}

// Where the unquoted value starting at `at` of a connection string ends as
// its writer may have meant it: at the next keyword word, so that a value
// with spaces in it (which libpq cuts at the first) is taken whole.
std::size_t UnquotedValueEnd(std::string_view text, std::size_t at) {
  for (std::size_t i = at; i < text.size(); ++i)
    if (IsSpace(text[i]) && KeywordWordAt(text, SkipSpaces(text, i))) return i;
  return text.size();
}

std::string Trimmed(std::string_view text) {
  std::size_t begin = SkipSpaces(text, 0), end = text.size();
  while (end > begin && IsSpace(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A URI part with its %XX escapes decoded (a broken escape is kept as written).
std::string PercentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// What must not be shown: whole texts, masked wherever they stand, and the
// pieces libpq quotes of an address it could not read, masked where they
// stand as a word of their own.
struct TSecrets {
  std::vector<std::string> whole;
  std::vector<std::string> pieces;

  void AddValue(const std::string& value, bool uri, bool split) {
    whole.push_back(value);
    if (uri) whole.push_back(PercentDecoded(value));
    if (!split) return;
    std::string piece;
    for (char c : value + " ") {
      if (IsSpace(c) || c == '=') {
        if (!piece.empty()) pieces.push_back(piece);
        piece.clear();
      } else {
        piece += c;
      }
    }
  }
};

// The password of a URI's user information ("scheme://user:PASSWORD@host").
void AddUserInfoPassword(std::string_view address, std::size_t schemeEnd, bool split, TSecrets& secrets) {
  const std::size_t authorityEnd = std::min(address.find_first_of("/?", schemeEnd), address.size());
  const std::string_view authority = address.substr(schemeEnd, authorityEnd - schemeEnd);
  const std::size_t at = authority.rfind('@');
  const std::size_t colon = authority.find(':');
  if (at != std::string_view::npos && colon < at)
    secrets.AddValue(std::string(authority.substr(colon + 1, at - colon - 1)), true, split);
}

// Every "password = value" of the text (also sslpassword, in any letter
// case), quoted or not, as written and unescaped.
void AddPasswordWords(std::string_view address, bool uri, bool split, TSecrets& secrets) {
  constexpr std::string_view kWord = "password";
  const auto found = [&](std::size_t from) {
    const auto it = std::search(address.begin() + static_cast<std::ptrdiff_t>(from), address.end(), kWord.begin(),
                                kWord.end(), SameLetters);
    return it == address.end() ? std::string_view::npos : static_cast<std::size_t>(it - address.begin());
  };
  for (std::size_t at = found(0); at != std::string_view::npos; at = found(at + 1)) {
    std::size_t i = SkipSpaces(address, at + kWord.size());
    if (i >= address.size() || address[i] != '=') continue;
    i = uri ? i + 1 : SkipSpaces(address, i + 1);
    if (!uri && i < address.size() && address[i] == '\'') {
      std::string written, value;
      for (++i; i < address.size() && address[i] != '\''; ++i) {
        if (address[i] == '\\' && i + 1 < address.size()) written += address[i++];
        written += address[i];
        value += address[i];
      }
      secrets.AddValue(written, false, split);
      secrets.AddValue(value, false, split);
    } else {
      const std::size_t end =
          uri ? std::min(address.find_first_of("&#", i), address.size()) : UnquotedValueEnd(address, i);
      secrets.AddValue(Trimmed(address.substr(i, end - i)), uri, split);
    }
  }
}

TSecrets SecretsOf(const std::string& address) {
  TSecrets secrets;
  const std::string libpq = LibpqAddress(address);
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(libpq.c_str(), &error);
  PQfreemem(error);
  // What libpq read is exact; what it could not read is guessed at from
  // the text, and then libpq may quote any piece of it.
  const bool split = options == nullptr;
  for (PQconninfoOption* o = options; o && o->keyword; ++o) {
    const std::string_view keyword = o->keyword;
    if (o->val && (keyword == "password" || keyword == "sslpassword")) secrets.whole.emplace_back(o->val);
  }
  PQconninfoFree(options);
  const std::size_t schemeEnd = SchemeEnd(address);
  if (schemeEnd != 0) AddUserInfoPassword(address, schemeEnd, split, secrets);
  AddPasswordWords(address, schemeEnd != 0, split, secrets);
  return secrets;
}

bool StandsAlone(const std::string& text, std::size_t at, std::size_t length) {
  return (at == 0 || !IsWordChar(text[at - 1])) && (at + length >= text.size() || !IsWordChar(text[at + length]));
}

void Mask(std::string& message, std::vector<std::string> secrets, bool wordsOnly) {
  // Longer first: a password that holds another one is masked whole.
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    // A password of a letter or two would take letters out of every word:
    // it is masked where it stands alone, as the pieces are.
    const bool alone = wordsOnly || secret.size() < 3;
    for (std::size_t at = message.find(secret); at != std::string::npos; at = message.find(secret, at)) {
      if (alone && !StandsAlone(message, at, secret.size())) {
        ++at;
        continue;
      }
      message.replace(at, secret.size(), "***");
      at += 3;
    }
  }
}

}  // namespace

bool IsServerAddress(const std::string& database) {
  return SchemeEnd(database) != 0 || KeywordWordAt(database, SkipSpaces(database, 0));
}

std::string LibpqAddress(const std::string& address) {
  const std::size_t schemeEnd = SchemeEnd(address);
  if (schemeEnd == 0) return address;
  std::string uri = address.substr(SkipSpaces(address, 0));
  const std::size_t schemeLength = schemeEnd - (address.size() - uri.size());
  std::transform(uri.begin(), uri.begin() + static_cast<std::ptrdiff_t>(schemeLength), uri.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return uri;
}

std::string WithoutPasswords(std::string message, const std::string& address) {
  if (address.size() > kMaxAddressLength)
    return "(сообщение скрыто: адрес базы данных длиннее " + std::to_string(kMaxAddressLength) + " байт)";
  const TSecrets secrets = SecretsOf(address);
  Mask(message, secrets.whole, false);
  Mask(message, secrets.pieces, true);
  return message;
}

}  // namespace selvo::host
