#pragma once
// Tokens of the Pascal dialect. The parser pulls one token at a time, so that
// it can read a report variable (<Name>, <Dataset."Field">) as raw text.

#include "platform/script/ScriptValue.h"

namespace qev::script::detail {

enum class Tok : uint8_t { End, Ident, Int, Float, Str, Sym };

struct Token {
    Tok t = Tok::End;
    QString text; // identifier as written, string value, or symbol
    QString up;   // identifier in upper case
    int64_t iv = 0;
    double fv = 0;
    int line = 1, col = 1;
    bool is(const char* sym) const { return t == Tok::Sym && text == QLatin1String(sym); }
    bool kw(const char* word) const { return t == Tok::Ident && up == QLatin1String(word); }
};

class Lexer {
public:
    explicit Lexer(const QString& src) : s_(src) {}
    // Where a token starts, to read again from there.
    struct Mark {
        qsizetype pos = 0, lineStart = 0;
        int line = 1;
    };
    Mark mark() const { return {p_, lineStart_, line_}; }
    void seek(const Mark& m) {
        p_ = m.pos;
        lineStart_ = m.lineStart;
        line_ = m.line;
    }
    Token next(); // throws ScriptError
    // The text up to the next '>' that is not inside double quotes; the
    // position moves past it.
    QString readReportVariable(int line, int col);

private:
    void skipBlank();
    [[noreturn]] void fail(const QString& m, int line, int col) const {
        throw ScriptError(m, line, col);
    }
    int col() const { return int(p_ - lineStart_) + 1; }
    QChar at(qsizetype k) const { return k < s_.size() ? s_.at(k) : QChar(); }
    void newline() {
        line_++;
        lineStart_ = p_;
    }

    QString s_;
    qsizetype p_ = 0;
    qsizetype lineStart_ = 0;
    int line_ = 1;
};

} // namespace qev::script::detail
