#include "xvpalm/fault_rules.h"

#include <cctype>
#include <charconv>
#include <climits>

namespace xvpalm::faults {
namespace {

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool starts_name(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool in_name(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

struct Token {
    enum class Kind { Name, Int, Punct, End };
    Kind kind = Kind::End;
    std::string_view text;
    int value = 0;
};

class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    // Throws the message of a malformed token.
    Token next() {
        while (pos_ < s_.size() && is_space(s_[pos_])) ++pos_;
        if (pos_ >= s_.size()) return {};
        const std::size_t start = pos_;
        const char c = s_[pos_];
        if (starts_name(c)) {
            while (pos_ < s_.size() && in_name(s_[pos_])) ++pos_;
            return {Token::Kind::Name, s_.substr(start, pos_ - start)};
        }
        if (is_digit(c) || c == '-' || c == '+') {
            ++pos_;
            while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
            const std::string_view text = s_.substr(start, pos_ - start);
            const std::string_view digits = (c == '+') ? text.substr(1) : text;
            long long v = 0;
            const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
            if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || v < INT_MIN ||
                v > INT_MAX)
                throw "'" + std::string(text) + "' is not a 32-bit integer";
            return {Token::Kind::Int, text, static_cast<int>(v)};
        }
        if (c == ';' || c == '@' || c == '=' || c == '*' || c == ':') {
            ++pos_;
            return {Token::Kind::Punct, s_.substr(start, 1)};
        }
        throw std::string("unexpected '") + c + "'";
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

class Parser {
public:
    Parser(std::string_view s, TrailingSemicolon trailing, const RuleCheck& check)
        : lex_(s), trailing_(trailing), check_(check) {
        advance();
    }

    std::vector<WrittenRule> plan() {
        std::vector<WrittenRule> rules;
        rules.push_back(rule());
        while (is_punct(';')) {
            advance();
            if (tok_.kind == Token::Kind::End && trailing_ == TrailingSemicolon::allowed) break;
            rules.push_back(rule());
        }
        if (tok_.kind != Token::Kind::End) fail("expected ';' or the end of the plan");
        return rules;
    }

private:
    [[noreturn]] void fail(const std::string& what) {
        throw "rule " + std::to_string(rule_number_) + ": " + what +
              (tok_.kind == Token::Kind::End ? std::string(" at the end")
                                             : " at '" + std::string(tok_.text) + "'");
    }
    void advance() { tok_ = lex_.next(); }
    bool is_punct(char c) const { return tok_.kind == Token::Kind::Punct && tok_.text[0] == c; }
    void expect(char c) {
        if (!is_punct(c)) fail(std::string("expected '") + c + "'");
        advance();
    }
    int integer(const char* what) {
        if (tok_.kind != Token::Kind::Int) fail(std::string("expected ") + what);
        const int v = tok_.value;
        advance();
        return v;
    }

    WrittenRule rule() {
        ++rule_number_;
        WrittenRule r;
        if (tok_.kind != Token::Kind::Name) fail("expected a function name");
        r.function = std::string(tok_.text);
        advance();
        if (is_punct('@')) {
            advance();
            r.code = integer("a parameter code");
        }
        expect('=');
        if (tok_.kind == Token::Kind::Int) {
            r.number = integer("a result");
        } else if (tok_.kind == Token::Kind::Name) {
            r.word = std::string(tok_.text);
            advance();
            if (is_punct(':')) {
                advance();
                r.number = integer("a number");
            }
        } else {
            fail("expected an action");
        }
        if (is_punct('*')) {
            advance();
            const int n = integer("a call count");
            if (n < 1) fail("the call count must be at least 1");
            r.count = n;
        }
        if (const std::string refused = check_(r); !refused.empty())
            throw "rule " + std::to_string(rule_number_) + ": " + refused;
        return r;
    }

    Lexer lex_;
    TrailingSemicolon trailing_;
    const RuleCheck& check_;
    Token tok_;
    int rule_number_ = 0;
};

}  // namespace

WrittenPlan parse_fault_rules(std::string_view text, TrailingSemicolon trailing,
                              const RuleCheck& check) {
    WrittenPlan out;
    const std::string_view t = trimmed(text);
    if (t.empty() || t == "off") return out;
    try {
        out.rules = Parser(t, trailing, check).plan();
    } catch (const std::string& message) {
        out.rules.clear();
        out.error = message;
    }
    return out;
}

}  // namespace xvpalm::faults
