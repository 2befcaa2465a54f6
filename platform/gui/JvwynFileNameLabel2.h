#pragma once
// The file-name row of the progress window: a prefix, then a path shortened with an
// ellipsis in the middle so that it fits the row.
//
// The shortening keeps the start of the path, puts "..." in place of the middle and keeps
// as much as possible of the text after the last separator (the file name). An http or
// https URL is shortened like a path on "/", so it keeps its forward slashes.

#include <QString>
#include <QWidget>

class QFontMetrics;

// True when AText is a URL with the scheme http or https.
bool IsHttpUrl(const QString& AText);

// APath shortened to at most AWidth pixels in AMetrics, splitting on ASeparator: the
// whole text when it fits; else the longest start of the folder part, "...", and the
// separator with the file name; when even "..." and the file name do not fit, "..." and
// as much of the end of the file name as fits (just "..." when nothing more fits).
QString PathEllipsis(const QString& APath, const QFontMetrics& AMetrics, int AWidth, QChar ASeparator);

// The row's rule: a URL is shortened on "/", anything else on the platform's separator.
QString ShortenFileName(const QString& AText, const QFontMetrics& AMetrics, int AWidth);

class TJvwynFileNameLabel2 : public QWidget {
    Q_OBJECT
public:
    explicit TJvwynFileNameLabel2(QWidget* AOwner = nullptr);
    ~TJvwynFileNameLabel2() override;

    // Setting a different value repaints; the same value does nothing.
    const QString& GetPrefix() const { return FPrefix; }
    void SetPrefix(const QString& APrefix);
    const QString& GetCaption() const { return FCaption; }
    void SetCaption(const QString& ACaption);

    // The caption as the row shows it now: shortened to the width left after the prefix.
    QString GetDisplayText() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;

private:
    // The height of one line of the current font.
    void AdjustHeight();

    QString FPrefix;
    QString FCaption;
};
