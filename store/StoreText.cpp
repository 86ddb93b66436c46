#include "store/StoreText.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr const char* kMask = "***";

struct Span {
    std::size_t begin, end;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// As libpq decodes a URL's parts; a broken escape is kept as it is.
std::string PercentDecoded(const std::string& text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
            HexDigit(text[i + 2]) >= 0) {
            decoded += char(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

bool IsPasswordKey(std::string key) {
    key = PercentDecoded(key);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return key == "password";
}

bool EndsKey(char c) {
    return c == '=' || c == '&' || c == '?' || c == '"' || c == '\'' || c == '\n';
}

// The values of `password=` parameters: in a URL's query (up to the next `&`) and in libpq's
// keyword form (`password = 'quoted value'`). `valueEnds` are the characters that end a value.
std::vector<Span> ParameterSpans(const std::string& text, const std::string& valueEnds) {
    std::vector<Span> spans;
    for (std::size_t start = 0; start < text.size(); ++start) {
        if (start > 0 && std::string("?& \t\"'(").find(text[start - 1]) == std::string::npos) {
            continue;
        }
        std::size_t equals = start;
        while (equals < text.size() && !EndsKey(text[equals])) ++equals;
        if (equals == text.size() || text[equals] != '=' || equals == start) continue;
        if (!IsPasswordKey(text.substr(start, equals - start))) continue;
        std::size_t begin = equals + 1;
        while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
        std::size_t end = begin;
        if (begin < text.size() && text[begin] == '\'') {
            for (end = begin + 1; end < text.size() && text[end] != '\''; ++end) {
                if (text[end] == '\\') ++end;
            }
            end = std::min(end + 1, text.size());
        } else {
            while (end < text.size() && valueEnds.find(text[end]) == std::string::npos) ++end;
        }
        // The next key may stand inside this value (an unclosed quote runs to the end): spans
        // that overlap are joined when masked.
        spans.push_back({begin, end});
    }
    return spans;
}

// The password of `scheme://user:password@host`: up to the last `@`, since a malformed URL may
// hold more than one; the first span is the whole, the others what a parser may take for it.
std::vector<Span> UserInfoSpans(const std::string& location) {
    const auto scheme = location.find("://");
    if (scheme == std::string::npos) return {};
    const auto at = location.rfind('@');
    if (at == std::string::npos || at < scheme + 3) return {};
    const auto colon = location.find(':', scheme + 3);
    if (colon == std::string::npos || colon > at) return {};
    std::vector<Span> spans{{colon + 1, at}};
    for (auto other = location.find('@', colon + 1); other < at;
         other = location.find('@', other + 1)) {
        spans.push_back({colon + 1, other});
    }
    return spans;
}

std::vector<Span> LocationSpans(const std::string& location, bool withParts = false) {
    std::vector<Span> spans = UserInfoSpans(location);
    if (!withParts && spans.size() > 1) spans.erase(spans.begin() + 1, spans.end());
    // A parameter that starts inside the masked user information is masked with it; one before
    // it is masked on its own (an `@` and a `:` in a later parameter make the user information
    // seem to start after a `password=`). Each is a secret of its own wherever a message
    // repeats it.
    const Span userInfo = spans.empty() ? Span{0, 0} : spans.front();
    for (const Span& span : ParameterSpans(location, "&")) {
        if (withParts || span.begin < userInfo.begin || span.begin >= userInfo.end) {
            spans.push_back(span);
        }
    }
    return spans;
}

// The spans in text order, those that overlap or touch joined: masked one after the other, a
// short secret (a part of a host a malformed URL shows as a password) would break up a longer
// one that holds it, and the rest of that one would be shown.
std::vector<Span> Joined(std::vector<Span> spans) {
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::vector<Span> joined;
    for (const Span& span : spans) {
        if (!joined.empty() && span.begin <= joined.back().end) {
            joined.back().end = std::max(joined.back().end, span.end);
        } else {
            joined.push_back(span);
        }
    }
    return joined;
}

std::string Masked(std::string text, const std::vector<Span>& spans) {
    const std::vector<Span> joined = Joined(spans);
    for (auto span = joined.rbegin(); span != joined.rend(); ++span) {
        text.replace(span->begin, span->end - span->begin, kMask);
    }
    return text;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Every place of the text where one of the secrets stands.
std::vector<Span> SecretSpans(const std::string& text, const std::vector<std::string>& secrets) {
    std::vector<Span> found;
    for (const std::string& secret : secrets) {
        if (secret.find_first_not_of('*') == std::string::npos) continue;
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 1)) {
            found.push_back({at, at + secret.size()});
        }
    }
    return found;
}

}  // namespace

std::string OneLine(const std::string& text) {
    std::string line, part;
    const auto flush = [&] {
        const auto first = part.find_first_not_of(" \t");
        if (first != std::string::npos) {
            const auto last = part.find_last_not_of(" \t");
            if (!line.empty()) line += ' ';
            line += part.substr(first, last - first + 1);
        }
        part.clear();
    };
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            flush();
        } else {
            part += c == '\t' ? ' ' : c;
        }
    }
    flush();
    return line;
}

std::string ShownLocation(const std::string& location) {
    return Masked(location, LocationSpans(location));
}

std::string StoreMessage(const std::string& message, const std::string& location) {
    std::string text = message;
    if (!location.empty()) {
        ReplaceAll(text, location, ShownLocation(location));
        std::vector<std::string> secrets;
        for (const Span& span : LocationSpans(location, true)) {
            secrets.push_back(location.substr(span.begin, span.end - span.begin));
            secrets.push_back(PercentDecoded(secrets.back()));
        }
        text = Masked(text, SecretSpans(text, secrets));
    }
    return OneLine(Masked(text, ParameterSpans(text, "& \t\"\n\r")));
}

namespace {
constexpr std::size_t kQuotedLength = 60;

// The length of the UTF-8 character at `at` as PostgreSQL takes it (no overlong form, no
// surrogate, nothing past U+10FFFF), or 0 when the byte there begins none.
std::size_t CharacterLength(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0 || at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// A C1 control (U+0080 to U+009F), which a terminal obeys like ESC [.
bool IsC1Control(const std::string& text, std::size_t at, std::size_t length) {
    return length == 2 && static_cast<unsigned char>(text[at]) == 0xC2 &&
           static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

bool IsControl(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

std::string HexByte(unsigned char byte) {
    char code[8];
    std::snprintf(code, sizeof code, "\\x%02X", unsigned(byte));
    return code;
}

bool IsPlainNumber(const std::string& text) {
    std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i > from;
    };
    if (!digits()) return false;
    if (i < text.size() && text[i] == '.' && (++i, !digits())) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        if (!digits()) return false;
    }
    return i == text.size();
}

}  // namespace

std::string Quoted(const std::string& argument) {
    std::string text;
    std::size_t i = 0;
    while (i < argument.size() && i < kQuotedLength) {
        const auto c = static_cast<unsigned char>(argument[i]);
        const std::size_t length = CharacterLength(argument, i);
        if (length == 0 || IsControl(c)) {
            text += HexByte(c);
            ++i;
            continue;
        }
        text.append(argument, i, length);
        i += length;
    }
    return "\"" + text + "\"" + (argument.size() > i ? "..." : "");
}

std::string EscapedLine(const std::string& text) {
    std::string escaped;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = CharacterLength(text, i);
        if (byte == '\\') {
            escaped += "\\\\";
        } else if (byte == '\n') {
            escaped += "\\n";
        } else if (byte == '\r') {
            escaped += "\\r";
        } else if (byte == '\t') {
            escaped += "\\t";
        } else if (length == 0 || IsControl(byte)) {
            escaped += HexByte(byte);
        } else if (IsC1Control(text, i, length)) {
            escaped += HexByte(static_cast<unsigned char>(text[i + 1]));
        } else {
            escaped.append(text, i, length);
        }
        i += std::max<std::size_t>(length, 1);
    }
    return escaped;
}

std::string CsvField(const std::string& text) {
    std::string field = text;
    if (!field.empty() && std::string("=+-@\t\r").find(field[0]) != std::string::npos &&
        !IsPlainNumber(field)) {
        field.insert(0, 1, '\'');
    }
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string quoted = "\"";
    for (char c : field) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string StorableText(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = CharacterLength(bytes, i);
        if (length == 0 || bytes[i] == '\0') {
            text += "\xEF\xBF\xBD";
            ++i;
        } else {
            text.append(bytes, i, length);
            i += length;
        }
    }
    return text;
}

std::string NameProblem(const std::string& name, std::size_t most) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < name.size(); ++characters) {
        const auto byte = static_cast<unsigned char>(name[i]);
        const std::size_t length = CharacterLength(name, i);
        const std::string where = " at byte " + std::to_string(i + 1);
        if (length == 0) {
            return "is not UTF-8: " + HexByte(byte) + where +
                   " (a file saved in another encoding, such as cp1251?); write it in UTF-8";
        }
        if (IsControl(byte) || IsC1Control(name, i, length)) {
            return "holds a control character: " +
                   HexByte(length == 1 ? byte : static_cast<unsigned char>(name[i + 1])) + where;
        }
        i += length;
    }
    if (characters > most) {
        return "has " + std::to_string(characters) + " characters; at most " +
               std::to_string(most) + " are kept";
    }
    return {};
}
