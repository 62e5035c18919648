#include "fault_plan.h"

#include <cctype>
#include <charconv>
#include <climits>

#include "text.h"

namespace xvpalm::sim {
namespace {

constexpr int kMaxBlockMs = 3'600'000;

struct Token {
    enum class Kind { Ident, Int, Punct, End };
    Kind kind = Kind::End;
    std::string_view text;
    long long value = 0;
};

class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    // Throws the message of a malformed plan.
    Token next() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
        if (pos_ >= s_.size()) return {};
        const std::size_t start = pos_;
        const char c = s_[pos_];
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (pos_ < s_.size() &&
                   (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
                ++pos_;
            return {Token::Kind::Ident, s_.substr(start, pos_ - start)};
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+') {
            ++pos_;
            while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
            const std::string_view text = s_.substr(start, pos_ - start);
            const std::string_view digits = (c == '+') ? text.substr(1) : text;
            long long v = 0;
            const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
            if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || v < INT_MIN ||
                v > INT_MAX)
                throw std::string("'") + std::string(text) + "' is not a 32-bit integer";
            return {Token::Kind::Int, text, v};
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
    explicit Parser(std::string_view s) : lex_(s) { advance(); }

    std::vector<FaultRule> plan() {
        std::vector<FaultRule> rules;
        rules.push_back(rule());
        while (is_punct(';')) {
            advance();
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
        const int v = static_cast<int>(tok_.value);
        advance();
        return v;
    }

    FaultRule rule() {
        ++rule_number_;
        FaultRule r;
        if (tok_.kind != Token::Kind::Ident) fail("expected a driver function name");
        const auto f = driver_function_named(tok_.text);
        if (!f) fail("unknown driver function");
        r.function = *f;
        advance();
        if (is_punct('@')) {
            if (!takes_parameter_code(r.function)) fail("'@code' applies to the parameter functions only");
            advance();
            r.code = integer("a parameter code");
        }
        expect('=');
        r.action = action(r.function);
        if (is_punct('*')) {
            advance();
            const int n = integer("a call count");
            if (n < 1) fail("the call count must be at least 1");
            r.remaining = n;
        }
        return r;
    }

    FaultAction action(DriverFunction f) {
        FaultAction a;
        if (tok_.kind == Token::Kind::Int) {
            if (f == DriverFunction::Open) fail("palmSensorOpen returns a handle: use 'null'");
            a.kind = FaultAction::Kind::Return;
            a.value = integer("a result");
            return a;
        }
        if (tok_.kind != Token::Kind::Ident) fail("expected a result, 'null', 'block:MS' or 'nonul'");
        const std::string_view word = tok_.text;
        if (word == "null") {
            if (f != DriverFunction::Open) fail("'null' applies to palmSensorOpen only");
            a.kind = FaultAction::Kind::Null;
            advance();
        } else if (word == "nonul") {
            if (f != DriverFunction::GetVersion && f != DriverFunction::GetParameterEx)
                fail("'nonul' applies to palmSensorGetVersion and palmSensorGetParameterEx only");
            a.kind = FaultAction::Kind::NoNul;
            advance();
        } else if (word == "block") {
            advance();
            expect(':');
            a.kind = FaultAction::Kind::Block;
            a.value = integer("milliseconds");
            if (a.value < 0 || a.value > kMaxBlockMs) fail("block time must be 0 to 3600000 ms");
        } else {
            fail("expected a result, 'null', 'block:MS' or 'nonul'");
        }
        return a;
    }

    Lexer lex_;
    Token tok_;
    int rule_number_ = 0;
};

}  // namespace

ParsedPlan parse_fault_plan(std::string_view text) {
    ParsedPlan out;
    const std::string_view t = trim(text);
    if (t.empty() || t == "off") return out;
    try {
        out.rules = Parser(t).plan();
    } catch (const std::string& message) {
        out.rules.clear();
        out.error = message;
    }
    return out;
}

void FaultPlan::replace(std::vector<FaultRule> rules) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_ = std::move(rules);
}

void FaultPlan::clear() { replace({}); }

std::optional<FaultAction> FaultPlan::take(DriverFunction function, int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (FaultRule& r : rules_) {
        if (r.function != function) continue;
        if (r.code && *r.code != code) continue;
        if (r.remaining) {
            if (*r.remaining == 0) continue;
            --*r.remaining;
        }
        return r.action;
    }
    return std::nullopt;
}

}  // namespace xvpalm::sim
