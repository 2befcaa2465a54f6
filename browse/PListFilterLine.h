#pragma once
// The line under the file list that says a filter is on and how much it hides:
// "Filter: *.plist — 4 of 17 files" for masks, "Filter: property lists — 4 of 17 files"
// for the signature filter. Hidden while every file is listed by choice (no masks, no
// signature filter). It follows the list through every rebuild and every change the list
// takes from its folder.

#include "platform/wynLang.h"

#include <QLabel>
#include <QPointer>

class TPListShellList;

class TPListFilterLine : public QLabel, public ILangClient {
    Q_OBJECT
public:
    explicit TPListFilterLine(QWidget* AParent = nullptr);
    ~TPListFilterLine() override;

    // The list followed; not owned (forgotten when it is destroyed).
    void SetShellList(TPListShellList* AList);

    void ReloadLang() override { UpdateText(); }

private:
    void UpdateText();

    QPointer<TPListShellList> FShellList;
    QMetaObject::Connection FConnection;
    TLangClientRegistration FLangRegistration;
};
