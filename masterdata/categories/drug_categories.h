#pragma once

#include "masterdata/lists/list_form.h"

#include <QList>
#include <QString>

class QPlainTextEdit;

// The drug category tree and the marketing classes, and the window shape every coded category
// tree edited as its own table shares (drug, disease and prescription categories).
namespace lumora::masterdata {

struct CategoryColumn
{
    QString field;
    QString title;
};

struct CategoryWindowSetup
{
    QString formName;
    QString caption;   // also the caption of the tree's root
    QString table;
    QString helpText;  // the read-only instructions below the grid
    // Columns between 名称 and 启用.
    QList<CategoryColumn> extraColumns;
    bool decimals = false;
    // Rows filed under a category (their column begins with its code) refuse its delete.
    QString memberTable;
    QString memberColumn;
    QString memberMessage;
};

// A category tree edited as its own table: root "*", the grid lists the selected node's
// children, new codes are the node's code followed by a two-digit counter, CC is the node's
// level. A category with sub-categories or with rows filed under it cannot be deleted.
class TCategoryTreeForm : public MasterListForm
{
    Q_OBJECT

public:
    TCategoryTreeForm(const CategoryWindowSetup &setup, QWidget *parent);

    QPlainTextEdit *HelpMemo() const { return m_help; }

private:
    bool refuseDelete(db::Dataset &row) const;

    CategoryWindowSetup m_setup;
    QPlainTextEdit *m_help = nullptr;
};

// The instructions of a category window whose tree root is `rootCaption`.
QString CategoryHelpText(const QString &rootCaption);

// "药品类别": the drug category tree with the defaults it gives its drugs.
class TFormZL_YPLB : public TCategoryTreeForm
{
    Q_OBJECT

public:
    explicit TFormZL_YPLB(QWidget *parent = nullptr);

    // "更新[&U]": after the question, pushes the listed categories' defaults into their drugs.
    bool tbUpdateClick();
};

// "营销分类": the marketing classes, a modal list.
class TFormZL_YXFL : public MasterListForm
{
    Q_OBJECT

public:
    explicit TFormZL_YXFL(QWidget *parent = nullptr);

    bool tbUpdateClick();
};

// The pushes of "更新[&U]". Every listed row, from the last to the first, sets on its drugs
// (BM_YP) the columns it has a value for; empty columns leave the drugs' values alone. A
// category reaches the drugs whose LB begins with its code (its sub-categories' drugs too), a
// marketing class those whose YXFL is its name. Rows without a code (name) reach nothing. The
// listed values are used, saved or not. One transaction: a failure writes nothing and throws
// DbError. Returns the number of statements run.
int PushCategoryDefaults(db::Dataset &categories);
int PushMarketingClassDefaults(db::Dataset &classes);

} // namespace lumora::masterdata
