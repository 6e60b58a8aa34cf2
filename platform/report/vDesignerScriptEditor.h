#pragma once
// The designer's script editor: the report's Pascal script with line numbers
// and syntax colours (key words, strings, numbers, comments, <report
// variables>), and the line of a compile error marked.

#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace qev::report {

class ScriptHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit ScriptHighlighter(QTextDocument* document);
    // What the colours mean, for the tests and the legend.
    enum class Kind { Plain, Keyword, String, Number, Comment, Variable };
    static Kind kindAt(const QTextDocument& document, int line, int column); // from 1

protected:
    void highlightBlock(const QString& text) override;
};

class ScriptEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ScriptEditor(QWidget* parent = nullptr);
    // Puts the cursor on the line and column (from 1) and marks the line;
    // 0 clears the mark.
    void markError(int line, int column);
    int markedLine() const { return markedLine_; }
    void insertAtCursor(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class LineNumberArea;
    int numberWidth() const;
    void paintNumbers(QPaintEvent* event);
    QWidget* numbers_ = nullptr;
    int markedLine_ = 0;
};

} // namespace qev::report
