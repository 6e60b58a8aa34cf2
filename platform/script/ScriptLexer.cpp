/*
 * Turns Pascal-dialect source text into tokens on demand. next skips blanks and the three comment
 * forms, then reads one identifier, number, string or symbol starting at the current offset. The
 * only state is the offset, the line number and the start of the current line; col is derived from
 * these, and mark/seek save and restore all three so a caller can rewind. Errors throw ScriptError
 * with the line and column where the token or comment began. readReportVariable moves the same
 * offset, so it consumes raw text between two calls to next.
 */
#include "platform/script/ScriptLexer.h"

#include "platform/script/ScriptMessages.h"

namespace qev::script::detail {

// Loops until it reaches a character that starts a token, so blanks and comments in any mix are
// all skipped. newline runs after the offset has moved past '\n', which makes lineStart_ the first
// character of the next line and gives col 1 there.
void Lexer::skipBlank() {
    for (;;) {
        const QChar c = at(p_);
        if (c == QLatin1Char('\n')) {
            ++p_;
            newline();
        } else if (c.isSpace()) {
            ++p_;
        } else if (c == QLatin1Char('/') && at(p_ + 1) == QLatin1Char('/')) {
            // Stops on the '\n' without consuming it, so the next pass of the outer loop counts
            // the line.
            while (p_ < s_.size() && s_.at(p_) != QLatin1Char('\n'))
                ++p_;
        } else if (c == QLatin1Char('{') ||
                   (c == QLatin1Char('(') && at(p_ + 1) == QLatin1Char('*'))) {
            // The opening position is saved so an unterminated comment is reported where it
            // opened, not at the end of the input.
            const int l = line_, cl = col();
            const bool brace = c == QLatin1Char('{');
            p_ += brace ? 1 : 2;
            for (;;) {
                if (p_ >= s_.size())
                    fail(QStringLiteral("Comentario sin terminar"), l, cl);
                const QChar d = s_.at(p_);
                if (brace && d == QLatin1Char('}')) {
                    ++p_;
                    break;
                }
                if (!brace && d == QLatin1Char('*') && at(p_ + 1) == QLatin1Char(')')) {
                    p_ += 2;
                    break;
                }
                // Newlines inside block comments still advance the line count, which keeps the
                // positions after the comment correct.
                ++p_;
                if (d == QLatin1Char('\n'))
                    newline();
            }
        } else {
            return;
        }
    }
}

Token Lexer::next() {
    skipBlank();
    Token t;
    t.line = line_;
    t.col = col();
    // At end of input the default End token is returned, stamped with the end position.
    if (p_ >= s_.size())
        return t;
    const QChar c = s_.at(p_);
    // Keeps the text as written plus an upper-case copy, which Token::kw compares to match
    // keywords without regard to case.
    if (c.isLetter() || c == QLatin1Char('_')) {
        const qsizetype b = p_;
        while (p_ < s_.size() && (s_.at(p_).isLetterOrNumber() || s_.at(p_) == QLatin1Char('_')))
            ++p_;
        t.t = Tok::Ident;
        t.text = s_.mid(b, p_ - b);
        t.up = t.text.toUpper();
        return t;
    }
    // '$' starts a hex literal only when a letter or digit follows it. For '$G' no hex digits are
    // read, the empty text fails to parse and the number error is raised.
    if (c.isDigit() || (c == QLatin1Char('$') && at(p_ + 1).isLetterOrNumber())) {
        const qsizetype b = p_;
        if (c == QLatin1Char('$')) {
            ++p_;
            while (p_ < s_.size() && isxdigit(s_.at(p_).toLatin1()) && s_.at(p_).unicode() < 128)
                ++p_;
            bool ok = false;
            const qulonglong v = s_.mid(b + 1, p_ - b - 1).toULongLong(&ok, 16);
            if (!ok)
                fail(QStringLiteral("Número no válido"), t.line, t.col);
            t.t = Tok::Int;
            t.iv = int64_t(v);
            return t;
        }
        while (p_ < s_.size() && s_.at(p_).isDigit() && s_.at(p_).unicode() < 128)
            ++p_;
        bool isFloat = false;
        // A '.' is a decimal point only when a digit follows it, so '1..5' lexes as 1, '..', 5.
        if (at(p_) == QLatin1Char('.') && at(p_ + 1).isDigit()) {
            isFloat = true;
            ++p_;
            while (p_ < s_.size() && s_.at(p_).isDigit() && s_.at(p_).unicode() < 128)
                ++p_;
        }
        // An exponent needs a digit after the 'e' or after its sign, so '2e' stays the integer 2
        // followed by the identifier 'e'. The += 2 skips the 'e' and either the sign or the first
        // digit.
        if ((at(p_) == QLatin1Char('e') || at(p_) == QLatin1Char('E')) &&
            (at(p_ + 1).isDigit() ||
             ((at(p_ + 1) == QLatin1Char('+') || at(p_ + 1) == QLatin1Char('-')) &&
              at(p_ + 2).isDigit()))) {
            isFloat = true;
            p_ += 2;
            while (p_ < s_.size() && s_.at(p_).isDigit() && s_.at(p_).unicode() < 128)
                ++p_;
        }
        const QString num = s_.mid(b, p_ - b);
        bool ok = false;
        // A whole number too large for a signed 64-bit value fails toLongLong and falls through to
        // Float, so 99999999999999999999 becomes a double rather than an error.
        if (!isFloat) {
            const qlonglong v = num.toLongLong(&ok);
            if (ok) {
                t.t = Tok::Int;
                t.iv = v;
                return t;
            }
        }
        t.t = Tok::Float;
        t.fv = num.toDouble(&ok);
        if (!ok)
            fail(QStringLiteral("Número no válido"), t.line, t.col);
        return t;
    }
    // Quoted pieces and #code characters join into one string token; for example 'a'#13#10'b'
    // gives a, CR, LF, b. The loop ends at the first character that is neither a quote nor '#'.
    if (c == QLatin1Char('\'') || c == QLatin1Char('#')) {
        QString v;
        for (;;) {
            const QChar d = at(p_);
            if (d == QLatin1Char('\'')) {
                ++p_;
                for (;;) {
                    // Strings may not span lines, and the error points at the start of the token.
                    if (p_ >= s_.size() || s_.at(p_) == QLatin1Char('\n'))
                        fail(QStringLiteral("Cadena sin terminar"), t.line, t.col);
                    if (s_.at(p_) == QLatin1Char('\'')) {
                        // A doubled quote inside a string stands for one quote, so 'it''s' gives
                        // it's.
                        if (at(p_ + 1) == QLatin1Char('\'')) {
                            v += QLatin1Char('\'');
                            p_ += 2;
                            continue;
                        }
                        ++p_;
                        break;
                    }
                    v += s_.at(p_++);
                }
            } else if (d == QLatin1Char('#')) {
                ++p_;
                int base = 10;
                if (at(p_) == QLatin1Char('$')) {
                    base = 16;
                    ++p_;
                }
                const qsizetype b = p_;
                while (p_ < s_.size() && s_.at(p_).unicode() < 128 &&
                       (base == 16 ? isxdigit(s_.at(p_).toLatin1()) : s_.at(p_).isDigit()))
                    ++p_;
                bool ok = false;
                // A '#' with no digits parses empty text, which fails and raises the error. Codes
                // above 0xFFFF are refused because one QChar holds only 16 bits.
                const uint code = s_.mid(b, p_ - b).toUInt(&ok, base);
                if (!ok || code > 0xFFFF)
                    fail(QStringLiteral("Carácter no válido"), t.line, t.col);
                v += QChar(char16_t(code));
            } else {
                break;
            }
        }
        t.t = Tok::Str;
        t.text = v;
        return t;
    }
    // Two-character symbols are tried before single ones so that ':=' is not read as ':' followed
    // by '='.
    static const char* two[] = {":=", "..", "<=", ">=", "<>"};
    for (const char* s : two) {
        if (c == QLatin1Char(s[0]) && at(p_ + 1) == QLatin1Char(s[1])) {
            p_ += 2;
            t.t = Tok::Sym;
            t.text = QString::fromLatin1(s);
            return t;
        }
    }
    if (QStringLiteral("()[],;:.+-*/=<>@^").contains(c)) {
        ++p_;
        t.t = Tok::Sym;
        t.text = QString(c);
        return t;
    }
    fail(QStringLiteral("Carácter no válido: ") + msg::q(QString(c)), t.line, t.col);
}

// Double quotes are kept in the result and only toggle whether a '>' ends the variable. The
// closing '>' is consumed but not returned, and the result is trimmed, so Dataset."A>B"> yields
// Dataset."A>B".
QString Lexer::readReportVariable(int line, int col) {
    QString v;
    bool quoted = false;
    for (;;) {
        if (p_ >= s_.size() || s_.at(p_) == QLatin1Char('\n'))
            fail(QStringLiteral("Variable de informe sin terminar"), line, col);
        const QChar c = s_.at(p_++);
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char('>') && !quoted)
            break;
        v += c;
    }
    return v.trimmed();
}

} // namespace qev::script::detail
