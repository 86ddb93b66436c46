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
}  // namespace

std::string Quoted(const std::string& argument) {
    std::string text;
    for (std::size_t i = 0; i < argument.size() && i < kQuotedLength; ++i) {
        const auto c = static_cast<unsigned char>(argument[i]);
        if (c >= 0x20 && c != 0x7F) {
            text += char(c);
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        text += escaped;
    }
    return "\"" + text + "\"" + (argument.size() > kQuotedLength ? "..." : "");
}
