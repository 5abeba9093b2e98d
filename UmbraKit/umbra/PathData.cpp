#include "UmbraKit/umbra/PathData.h"

#include <QByteArray>
#include <QPointF>

#include <cstddef>
#include <vector>

namespace umbra {
namespace {

constexpr std::string_view kCommands = "MmLlHhVvCcSsQqTtAaZz";

struct Token {
    char command = 0; // 0 for a number
    double number = 0;
};

bool isSeparator(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v' || ch == ',';
}

bool isNumberChar(char ch) {
    return (ch >= '0' && ch <= '9') || ch == '.';
}

// C-locale conversion of the longest convertible prefix; a run that does not convert (".", "1.2.3" beyond "1.2")
// counts as what converts, or 0. Qt's conversion, as the Mac's C++ library has no std::from_chars for double.
double toNumber(std::string_view run, bool negative) {
    // A run is digits and points: what converts ends before its second point.
    const auto first = run.find('.');
    const auto second = first == std::string_view::npos ? first : run.find('.', first + 1);
    const std::string_view prefix = run.substr(0, second);
    bool ok = false;
    double value = QByteArray(prefix.data(), static_cast<qsizetype>(prefix.size())).toDouble(&ok);
    if (!ok) {
        value = 0.0;
    }
    return negative ? -value : value;
}

// Splits the text into command letters and numbers. Stops at the first character outside the grammar.
std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char ch = text[i];
        if (isSeparator(ch)) {
            ++i;
            continue;
        }
        if (kCommands.find(ch) != std::string_view::npos) {
            tokens.push_back(Token{ch, 0.0});
            ++i;
            continue;
        }
        const bool signChar = ch == '-' || ch == '+';
        if (!signChar && !isNumberChar(ch)) {
            break;
        }
        std::size_t j = signChar ? i + 1 : i;
        const std::size_t runStart = j;
        while (j < text.size() && isNumberChar(text[j])) {
            ++j;
        }
        if (j > runStart) {
            tokens.push_back(Token{0, toNumber(text.substr(runStart, j - runStart), ch == '-')});
        }
        i = j;
    }
    return tokens;
}

class Interpreter {
public:
    explicit Interpreter(const std::vector<Token>& tokens) : tokens_(tokens) {}

    QPainterPath run() {
        while (pos_ < tokens_.size()) {
            const Token& token = tokens_[pos_++];
            if (token.command == 0) {
                continue; // a number with no command to consume it
            }
            command(token.command);
        }
        return std::move(path_);
    }

private:
    bool numberAhead(std::size_t count) const {
        if (pos_ + count > tokens_.size()) {
            return false;
        }
        for (std::size_t k = 0; k < count; ++k) {
            if (tokens_[pos_ + k].command != 0) {
                return false;
            }
        }
        return true;
    }

    double take() { return tokens_[pos_++].number; }

    QPointF takePoint(bool relative) {
        const double x = take();
        const double y = take();
        return relative ? current_ + QPointF(x, y) : QPointF(x, y);
    }

    void command(char letter) {
        const bool rel = letter >= 'a' && letter <= 'z';
        switch (letter) {
        case 'M':
        case 'm':
            if (!numberAhead(2)) {
                return;
            }
            current_ = takePoint(rel);
            start_ = current_;
            path_.moveTo(current_);
            reopen_ = false;
            lines(rel);
            return;
        case 'L':
        case 'l':
            lines(rel);
            return;
        case 'H':
        case 'h':
            while (numberAhead(1)) {
                reopen();
                const double x = take();
                current_.setX(rel ? current_.x() + x : x);
                path_.lineTo(current_);
            }
            return;
        case 'V':
        case 'v':
            while (numberAhead(1)) {
                reopen();
                const double y = take();
                current_.setY(rel ? current_.y() + y : y);
                path_.lineTo(current_);
            }
            return;
        case 'C':
        case 'c':
            while (numberAhead(6)) {
                reopen();
                const QPointF origin = current_;
                const auto point = [&] {
                    const double x = take();
                    const double y = take();
                    return rel ? origin + QPointF(x, y) : QPointF(x, y);
                };
                const QPointF c1 = point();
                const QPointF c2 = point();
                current_ = point();
                path_.cubicTo(c1, c2, current_);
            }
            skipNumbers(); // a group cut short
            return;
        case 'Z':
        case 'z':
            path_.closeSubpath();
            current_ = start_;
            reopen_ = true;
            return;
        default:
            skipNumbers(); // S, Q, T, A draw nothing here
            return;
        }
    }

    void lines(bool relative) {
        while (numberAhead(2)) {
            reopen();
            current_ = takePoint(relative);
            path_.lineTo(current_);
        }
    }

    // After a close the path's own pen returns to (0, 0), but drawing continues from the subpath's start.
    void reopen() {
        if (reopen_) {
            path_.moveTo(current_);
            reopen_ = false;
        }
    }

    void skipNumbers() {
        while (pos_ < tokens_.size() && tokens_[pos_].command == 0) {
            ++pos_;
        }
    }

    const std::vector<Token>& tokens_;
    std::size_t pos_ = 0;
    QPainterPath path_;
    QPointF current_{0.0, 0.0};
    QPointF start_{0.0, 0.0};
    bool reopen_ = false;
};

} // namespace

QPainterPath parsePathData(std::string_view text) {
    const std::vector<Token> tokens = tokenize(text);
    return Interpreter(tokens).run();
}

} // namespace umbra
