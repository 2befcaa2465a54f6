#include "browse/PListFilterFormUnit.h"

#include "platform/wynLang.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QStringList* FilterHistory = nullptr;
}

TFilterForm::TFilterForm(QWidget* AOwner)
    : TPListFilterActionForm(AOwner)
    , FiltterLabel(new QLabel(this))
    , FilterEdit(new QComboBox(this))
    , OkButton(new QPushButton(this))
    , CancelButton(new QPushButton(this))
{
    setObjectName(QStringLiteral("FilterForm"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    FilterEdit->setEditable(true);
    FilterEdit->setInsertPolicy(QComboBox::NoInsert);
    FilterEdit->setMinimumWidth(433);
    FilterEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    FiltterLabel->setBuddy(FilterEdit);

    OkButton->setDefault(true);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(OkButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(CancelButton, QDialogButtonBox::RejectRole);
    connect(OkButton, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { done(mrCancel); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    layout->addWidget(FiltterLabel);
    layout->addWidget(FilterEdit);
    layout->addSpacing(4);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setWindowTitle(LangText(QStringLiteral("MenuViewUseFilter2")));
    FiltterLabel->setText(LangText(QStringLiteral("FilterSample")));
    OkButton->setText(LangText(QStringLiteral("ButtonOk")));
    CancelButton->setText(LangText(QStringLiteral("ButtonCancel")));

    adjustSize();
    CenterWindowOnMonitor(this);
}

int TFilterForm::ShowModal(QString& AFilter)
{
    FilterEdit->clear();
    if (FilterHistory)
        FilterEdit->addItems(*FilterHistory);
    FilterEdit->setEditText(AFilter);
    FilterEdit->lineEdit()->selectAll();
    FilterEdit->setFocus();

    const int result = TPListFilterActionForm::ShowModal(AFilter);
    if (result != mrOk)
        return result;
    AFilter = FilterEdit->currentText();
    if (FilterHistory)
        AddToFilterHistory(*FilterHistory, AFilter);
    return mrOk;
}

void AddToFilterHistory(QStringList& AHistory, const QString& AFilter)
{
    if (AFilter.isEmpty())
        return;
    AHistory.removeIf([&](const QString& entry) { return entry.compare(AFilter, Qt::CaseInsensitive) == 0; });
    AHistory.prepend(AFilter);
}

void PListFilterFormInitialize(QStringList* AHistory)
{
    FilterHistory = AHistory;
    RegisterFilterForm([](QWidget* AOwner) -> TPListFilterActionForm* { return new TFilterForm(AOwner); });
}

void PListFilterFormFinalize()
{
    FilterHistory = nullptr;
}
