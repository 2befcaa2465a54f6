#pragma once
// The About box: product name, file version, build time, the optional web and e-mail
// links, and an OK button, all centred in a fixed 333 x 192 client area. Its texts are
// read once, when it is created.

#include "platform/JvwynSelfInfo.h"
#include "platform/gui/wynAction.h"

class QLabel;
class QPushButton;

class TAboutForm : public TwynAboutForm {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* AOwner = nullptr);

    // A non-zero ATimer closes the box after that many milliseconds with Cancel; OK
    // (button, Enter, Escape) gives OK, the close box Cancel.
    int ShowModal(quint32 ATimer) override;

    QLabel* GetNameLabel() const { return NameLabel; }
    QLabel* GetVersionLabel() const { return VersionLabel; }
    QLabel* GetBuildLabel() const { return BuildLabel; }
    QLabel* GetWebSiteLabel() const { return WebSiteLabel; }
    QLabel* GetEmailLabel() const { return EmailLabel; }
    QPushButton* GetOkButton() const { return OkButton; }
    // What the link labels open when clicked.
    const QString& GetWebSiteUrl() const { return FWebSiteUrl; }
    const QString& GetEmailUrl() const { return FEmailUrl; }

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    QLabel* NameLabel;
    QLabel* VersionLabel;
    QLabel* BuildLabel;
    QLabel* WebSiteLabel;
    QLabel* EmailLabel;
    QPushButton* OkButton;
    QString FWebSiteUrl;
    QString FEmailUrl;
};

// Unit start-up: registers TAboutForm as the program's About box.
void PListAboutFormInitialize();
