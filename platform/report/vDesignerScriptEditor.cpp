/*
 * Colours script text and shows it in a plain-text editor with a line-number gutter and an error
 * mark. The highlighter scans each line once, left to right, and carries an open { } or (* *)
 * comment into the next line through the block state. Every format it sets also records its kind,
 * which kindAt reads back by line and column. The editor keeps its left viewport margin as wide as
 * the gutter needs and paints the numbers itself; markError highlights one line until the text
 * next changes.
 */
#include "vDesignerScriptEditor.h"

#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextLayout>

namespace qev::report {

namespace {

// Stored in each character format so that kindAt can recover the kind of a coloured range.
constexpr int kKindProperty = QTextFormat::UserProperty + 1;
// The state passed to the next line: which comment, if any, is still open where this line ends.
enum BlockState { Code = 0, BraceComment = 1, ParenComment = 2 };

// Words are lowercased before lookup, so Begin and BEGIN count as keywords too.
const QSet<QString>& keywords() {
    static const QSet<QString> words{
        "and",  "array",     "begin",   "case",   "const",   "div",   "do",       "downto",
        "else", "end",       "except",  "exit",   "finally", "for",   "function", "goto",
        "if",   "in",        "is",      "label",  "mod",     "nil",   "not",      "of",
        "or",   "procedure", "program", "record", "repeat",  "set",   "shl",      "shr",
        "then", "to",        "try",     "type",   "until",   "uses",  "var",      "while",
        "with", "xor",       "true",    "false",  "as",      "break", "continue", "raise"};
    return words;
}

QTextCharFormat formatOf(ScriptHighlighter::Kind kind) {
    QTextCharFormat f;
    f.setProperty(kKindProperty, int(kind));
    switch (kind) {
    case ScriptHighlighter::Kind::Keyword:
        f.setForeground(QColor(0x00, 0x00, 0x99));
        f.setFontWeight(QFont::Bold);
        break;
    case ScriptHighlighter::Kind::String:
        f.setForeground(QColor(0xa3, 0x15, 0x15));
        break;
    case ScriptHighlighter::Kind::Number:
        f.setForeground(QColor(0x09, 0x86, 0x58));
        break;
    case ScriptHighlighter::Kind::Comment:
        f.setForeground(QColor(0x60, 0x80, 0x60));
        f.setFontItalic(true);
        break;
    case ScriptHighlighter::Kind::Variable:
        f.setForeground(QColor(0x80, 0x00, 0x80));
        break;
    case ScriptHighlighter::Kind::Plain:
        break;
    }
    return f;
}

} // namespace

ScriptHighlighter::ScriptHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

// Starts in the state the previous line ended in; -1, meaning no state was set, counts as code.
void ScriptHighlighter::highlightBlock(const QString& s) {
    const int n = int(s.size());
    int i = 0;
    int state = previousBlockState() < 0 ? Code : previousBlockState();
    // Colours from `from` through the end marker, or to the line's end when the marker is missing;
    // in that case the state stays open. Example: "x { note" ends in BraceComment, and the next
    // line "more } y" colours "more }" and scans " y" as code.
    auto closeComment = [&](int from, const QString& end) {
        const int at = int(s.indexOf(end, from));
        const int stop = at < 0 ? n : at + int(end.size());
        setFormat(from, stop - from, formatOf(Kind::Comment));
        i = stop;
        state = at < 0 ? state : Code;
    };
    if (state == BraceComment)
        closeComment(0, QStringLiteral("}"));
    else if (state == ParenComment)
        closeComment(0, QStringLiteral("*)"));
    while (i < n) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('/') && i + 1 < n && s.at(i + 1) == QLatin1Char('/')) {
            setFormat(i, n - i, formatOf(Kind::Comment));
            break;
        }
        if (c == QLatin1Char('{')) {
            // The state is set first; closeComment resets it to Code only when the closing brace
            // is on this line.
            state = BraceComment;
            closeComment(i, QStringLiteral("}"));
            continue;
        }
        if (c == QLatin1Char('(') && i + 1 < n && s.at(i + 1) == QLatin1Char('*')) {
            state = ParenComment;
            // The opening (* is coloured here and the search starts after it, so in "(*)" the )
            // does not close the comment.
            setFormat(i, 2, formatOf(Kind::Comment));
            closeComment(i + 2, QStringLiteral("*)"));
            continue;
        }
        if (c == QLatin1Char('\'')) {
            // A doubled quote stays inside the string: in 'it''s' the pair is skipped and the scan
            // stops at the last quote. With no closing quote the rest of the line is coloured, and
            // i passes n, which ends the loop.
            int j = i + 1;
            while (j < n) {
                if (s.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < n && s.at(j + 1) == QLatin1Char('\'')) {
                        j += 2; // '' inside a string
                        continue;
                    }
                    break;
                }
                ++j;
            }
            setFormat(i, std::min(n, j + 1) - i, formatOf(Kind::String));
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char('<')) {
            // <Name> or <DataSet."Field">: a report value, not a comparison.
            static const QRegularExpression re(
                QStringLiteral("\\G<[A-Za-z_][A-Za-z0-9_#]*(\\.\"[^\"]*\")?>"));
            // \G anchors the match at i; when it fails, as in "a < b", the < falls through and is
            // skipped as plain text.
            const auto m = re.match(s, i);
            if (m.hasMatch()) {
                setFormat(i, int(m.capturedLength()), formatOf(Kind::Variable));
                i += int(m.capturedLength());
                continue;
            }
        }
        // A number runs on over letters, digits and dots, so 3.14, 12abc and $FF each colour as
        // one number.
        if (c.isDigit() || (c == QLatin1Char('$') && i + 1 < n && s.at(i + 1).isLetterOrNumber())) {
            int j = i + 1;
            while (j < n && (s.at(j).isLetterOrNumber() || s.at(j) == QLatin1Char('.')))
                ++j;
            setFormat(i, j - i, formatOf(Kind::Number));
            i = j;
            continue;
        }
        if (c.isLetter() || c == QLatin1Char('_')) {
            int j = i + 1;
            while (j < n && (s.at(j).isLetterOrNumber() || s.at(j) == QLatin1Char('_')))
                ++j;
            if (keywords().contains(s.mid(i, j - i).toLower()))
                setFormat(i, j - i, formatOf(Kind::Keyword));
            i = j;
            continue;
        }
        ++i;
    }
    // Qt highlights the next line again when this state changes, so opening or closing a comment
    // spreads down the text.
    setCurrentBlockState(state);
}

// line and column count from 1; the range that holds column-1 decides the kind. A position with no
// range, or a line that does not exist, is Plain.
ScriptHighlighter::Kind ScriptHighlighter::kindAt(const QTextDocument& document, int line,
                                                  int column) {
    const QTextBlock block = document.findBlockByNumber(line - 1);
    if (!block.isValid() || !block.layout())
        return Kind::Plain;
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (column - 1 >= r.start && column - 1 < r.start + r.length)
            return Kind(r.format.property(kKindProperty).toInt());
    return Kind::Plain;
}

// ---- the editor

class LineNumberArea : public QWidget {
public:
    explicit LineNumberArea(ScriptEditor* editor) : QWidget(editor), editor_(editor) {}
    QSize sizeHint() const override { return QSize(editor_->numberWidth(), 0); }

protected:
    void paintEvent(QPaintEvent* event) override { editor_->paintNumbers(event); }

private:
    ScriptEditor* editor_;
};

ScriptEditor::ScriptEditor(QWidget* parent) : QPlainTextEdit(parent) {
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(10);
    setFont(mono);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 2);
    new ScriptHighlighter(document());
    numbers_ = new LineNumberArea(this);
    // A new line can add a digit, so the margin is recomputed each time the block count changes.
    connect(this, &QPlainTextEdit::blockCountChanged, this,
            [this] { setViewportMargins(numberWidth(), 0, 0, 0); });
    // A non-zero dy means the text scrolled, so the gutter scrolls by the same amount; otherwise
    // only the strip beside the repainted rectangle is redrawn.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& r, int dy) {
        if (dy)
            numbers_->scroll(0, dy);
        else
            numbers_->update(0, r.y(), numbers_->width(), r.height());
    });
    // Any edit removes the error mark, because the marked line may no longer hold the error.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (markedLine_) {
            markedLine_ = 0;
            setExtraSelections({});
        }
    });
    setViewportMargins(numberWidth(), 0, 0, 0);
}

int ScriptEditor::numberWidth() const {
    // At least three digits wide, plus 10 pixels: 1500 lines need four digits, so the width is 10
    // plus four widths of '9'.
    const int digits = std::max(3, int(QString::number(blockCount()).size()));
    return 10 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits;
}

void ScriptEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect cr = contentsRect();
    numbers_->setGeometry(QRect(cr.left(), cr.top(), numberWidth(), cr.height()));
}

void ScriptEditor::paintNumbers(QPaintEvent* event) {
    QPainter p(numbers_);
    p.fillRect(event->rect(), QColor(0xf0, 0xf0, 0xf0));
    QTextBlock block = firstVisibleBlock();
    // Walks down from the first visible line, adding each block's height, until it passes the
    // bottom of the region to paint.
    int top = int(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = int(blockBoundingRect(block).height());
        const int number = block.blockNumber() + 1;
        if (block.isVisible() && top + height >= event->rect().top()) {
            if (number == markedLine_)
                p.fillRect(QRect(0, top, numbers_->width(), height), QColor(0xe0, 0x40, 0x40));
            p.setPen(number == markedLine_ ? Qt::white : QColor(0x90, 0x90, 0x90));
            p.drawText(QRect(0, top, numbers_->width() - 5, height), Qt::AlignRight,
                       QString::number(number));
        }
        block = block.next();
        top += height;
    }
}

void ScriptEditor::markError(int line, int column) {
    markedLine_ = 0;
    if (line <= 0) {
        setExtraSelections({});
        numbers_->update();
        return;
    }
    const QTextBlock block = document()->findBlockByNumber(line - 1);
    if (!block.isValid())
        return;
    QTextCursor c(block);
    // column counts from 1 and is clamped to the line: on "abc" (block length 4 with its
    // terminator), column 10 puts the cursor after c.
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor,
                   std::clamp(column - 1, 0, std::max(0, block.length() - 1)));
    setTextCursor(c);
    QTextEdit::ExtraSelection mark;
    mark.format.setBackground(QColor(0xff, 0xd7, 0xd7));
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    mark.cursor = QTextCursor(block);
    setExtraSelections({mark});
    // Recorded so paintNumbers fills this number's background, and so the next text change clears
    // the mark.
    markedLine_ = line;
    centerCursor();
    setFocus();
    numbers_->update();
}

void ScriptEditor::insertAtCursor(const QString& text) {
    insertPlainText(text);
    setFocus();
}

} // namespace qev::report
