#pragma once
// A desktop alert: a small frameless window near the screen corner that stays
// on top, takes no focus, fades in, stays for its display time and fades
// out. It has a caption bar with a picture, a header and a close button, a
// message on a gradient, and picture buttons with hints. It can be dragged by
// any point; a click on it (not a drag) reports messageClicked.
//
// Made without owner; it frees itself once closed. closed() is emitted
// exactly once, whether it closed by itself, by its close button or by
// CloseNow().

#include "mainwindow/uAlertText.h"

#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QToolButton;
class QHBoxLayout;

class TJvQEVDesktopAlert : public QWidget {
    Q_OBJECT
public:
    // Milliseconds of a steady clock; a test puts its own in.
    using Clock = std::function<std::int64_t()>;

    explicit TJvQEVDesktopAlert(QWidget* owner = nullptr);
    ~TJvQEVDesktopAlert() override;

    void setHeaderText(const QString& text);
    QString headerText() const;
    // Shown as plain text: whatever the server sent is never read as markup.
    void setMessageText(const QString& text);
    QString messageText() const;
    // A null picture shows none.
    void setPicture(const QPixmap& picture);
    void setWindowColors(const QColor& from, const QColor& to);
    void setCaptionColors(const QColor& from, const QColor& to);
    QColor windowFrom() const { return windowFrom_; }
    QColor windowTo() const { return windowTo_; }
    QColor captionFrom() const { return captionFrom_; }
    QColor captionTo() const { return captionTo_; }

    void setLifetime(const AlertLifetime& lifetime) { lifetime_ = lifetime; }
    const AlertLifetime& lifetime() const { return lifetime_; }
    void setClock(Clock clock);

    // Adds a picture button; its index is its position among the buttons.
    int addButton(const QPixmap& picture);
    QToolButton* button(int index) const;
    int buttonCount() const { return int(buttons_.size()); }
    // The hint of each button by index; an empty or missing text: no hint.
    QStringList ButtonHints;

    // Shows the alert, starting its fade-in, and gives the buttons their
    // hints. True when it is shown.
    bool Execute();
    // Closes at once, without fading out.
    void CloseNow();
    // Brings opacity and phase up to the clock; closes the alert once its
    // lifetime has ended. Runs on the alert's own timer.
    void advance();
    AlertPhase phase() const { return phase_; }

signals:
    void messageClicked(TJvQEVDesktopAlert* alert);
    void buttonClicked(int index);
    void closed(TJvQEVDesktopAlert* alert);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutMessage();

    QLabel* picture_ = nullptr;
    QLabel* header_ = nullptr;
    QLabel* message_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    QHBoxLayout* buttonRow_ = nullptr;
    QList<QToolButton*> buttons_;
    QColor windowFrom_, windowTo_, captionFrom_, captionTo_;
    AlertLifetime lifetime_;
    Clock clock_;
    std::int64_t shownAt_ = 0;
    AlertPhase phase_ = AlertPhase::FadingIn;
    QTimer tick_;
    bool closedOnce_ = false;
    bool pressed_ = false;
    bool dragged_ = false;
    QPoint pressGlobal_;
    QPoint pressTopLeft_;
};
